#pragma once
// The boot sector of a FAT volume: the BIOS parameter block's fields, their FAT32 form, and
// the signature.

#include <cstddef>
#include <cstdint>

namespace stampel::fat {

namespace bpb {
// Byte offsets into the boot sector, with each field's width.
constexpr std::size_t jump = 0;               // 3 bytes: EBh xx 90h or E9h xx xx
constexpr std::size_t oemName = 3;            // 8 bytes
constexpr std::size_t bytesPerSector = 11;    // 16 bits
constexpr std::size_t sectorsPerCluster = 13; // 8 bits
constexpr std::size_t reservedSectors = 14;   // 16 bits, sectors before the first FAT
constexpr std::size_t fatCount = 16;          // 8 bits
constexpr std::size_t rootEntries = 17;       // 16 bits, 32-byte entries
constexpr std::size_t totalSectors16 = 19;    // 16 bits, 0: see totalSectors32
constexpr std::size_t media = 21;             // 8 bits
constexpr std::size_t sectorsPerFat = 22;     // 16 bits
constexpr std::size_t sectorsPerTrack = 24;   // 16 bits
constexpr std::size_t heads = 26;             // 16 bits
constexpr std::size_t hiddenSectors = 28;     // 32 bits, sectors before the volume
constexpr std::size_t totalSectors32 = 32;    // 32 bits
constexpr std::size_t extendedSignature = 38; // 8 bits: extendedSignatureValue when the fields below are present
constexpr std::size_t volumeId = 39;          // 32 bits
constexpr std::size_t volumeLabel = 43;       // 11 bytes, blank padded
constexpr std::size_t fileSystemType = 54;    // 8 bytes, blank padded: "FAT12   ", "FAT16   "
constexpr std::uint8_t extendedSignatureValue = 0x29;
constexpr std::size_t signature = 510;        // 16 bits: bootSignature
// The FAT32 form of the block: sectorsPerFat and rootEntries are 0, and these fields stand
// where the FAT12/FAT16 form keeps its extended signature.
constexpr std::size_t sectorsPerFat32 = 36;   // 32 bits
constexpr std::size_t extFlags = 40;          // 16 bits: active FAT and mirroring (extflags)
constexpr std::size_t fsVersion = 42;         // 16 bits: 0.0
constexpr std::size_t rootCluster = 44;       // 32 bits: first cluster of the root directory
constexpr std::size_t fsInfoSector = 48;      // 16 bits: sector number, 0 or FFFFh none
constexpr std::size_t backupBootSector = 50;  // 16 bits: sector number, 0 or FFFFh none
constexpr std::size_t fat32ExtendedSignature = 66;  // 8 bits: extendedSignatureValue when the two below are present
constexpr std::size_t fat32VolumeId = 67;     // 32 bits
constexpr std::size_t fat32VolumeLabel = 71;  // 11 bytes
}  // namespace bpb

// FAT32's extended flags word.
namespace extflags {
constexpr std::uint16_t activeFatMask = 0x000F;  // 0-based number of the active FAT
constexpr std::uint16_t mirroringOff = 0x0080;   // only the active FAT is in use
}  // namespace extflags

constexpr std::uint16_t bootSignature = 0xAA55;  // bytes 55h AAh
constexpr std::uint8_t shortJump = 0xEB;
constexpr std::uint8_t nearJump = 0xE9;

}  // namespace stampel::fat
