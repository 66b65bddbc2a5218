#pragma once
// The headers that tell the disk images of virtual machines and emulators from raw images:
// qcow2 (QEMU), VMDK (VMware), VDI (VirtualBox), VHD and VHDX (Virtual PC, Hyper-V, 86Box).
// Only what recognises each format is here; qemu's block layer reads the rest.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace stampel::fat::vmimage {

// Bytes read from the start (and, for VHD, the end) of an image to recognise it.
constexpr std::size_t probeBytes = 512;

// qcow2: the magic at byte 0.
constexpr std::string_view qcowMagic{"QFI\xFB", 4};
// VMDK: a sparse extent's magic at byte 0 ("KDMV"), or a text descriptor file.
constexpr std::string_view vmdkSparseMagic = "KDMV";
constexpr std::string_view vmdkDescriptorStart = "# Disk DescriptorFile";
// VDI: a 64-byte text line ("<<< ... >>>"), then the signature (32 bits) at byte 64.
constexpr std::string_view vdiTextStart = "<<< ";
constexpr std::size_t vdiSignatureOffset = 64;
constexpr std::uint32_t vdiSignature = 0xBEDA107F;
// VHDX: the file type identifier at byte 0.
constexpr std::string_view vhdxMagic = "vhdxfile";

// VHD: a 512-byte footer at the end of the image (a fixed VHD is raw sectors and this footer),
// copied to byte 0 in a dynamic one. Its numbers are big-endian.
constexpr std::size_t vhdFooterBytes = 512;
constexpr std::string_view vhdCookie = "conectix";  // at byte 0 of the footer
constexpr std::size_t vhdChecksum = 64;             // 32 bits: one's complement of the byte sum
constexpr std::size_t vhdDiskType = 60;             // 32 bits
constexpr std::uint32_t vhdFixed = 2;
constexpr std::uint32_t vhdDynamic = 3;
constexpr std::uint32_t vhdDifferencing = 4;

}  // namespace stampel::fat::vmimage
