#pragma once
// Which virtual machine disk image format an image file holds, known by its header (a fixed
// VHD by its footer), and how qemu names that format.

#include <cstdint>
#include <span>
#include <string>

namespace stampel::host {

enum class VmFormat { raw, qcow2, vmdk, vdi, vhd, vhdx };

// head: the image's first bytes, tail: its last (fat::vmimage::probeBytes of each, fewer for
// a shorter image).
VmFormat vmFormatOf(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail);

class ImageSource;

// Reads head and tail of an image file (a block device is raw) and tells its format; raw for
// a file whose bytes cannot be read (its first transfer says why).
VmFormat vmFormatOfImage(const ImageSource& image);

// "qcow2", "VMDK", "VDI", "VHD", "VHDX" for messages; qemu's name of the format for qemu-nbd.
const char* formatName(VmFormat format);
const char* qemuFormatName(VmFormat format);

}  // namespace stampel::host
