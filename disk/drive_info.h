#pragma once
// The one open drive: FAT type, drive number, DOS version and the parameter block DOS keeps.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "fat/table.h"
#include "fat/volume_layout.h"
#include "machine/dpb.h"
#include "machine/drive_number.h"

namespace stampel {

struct DriveInfo {
    fat::FatType fatType = fat::FatType::fat16;  // FAT32: a drive of the extended block
    DriveIndex drive;
    std::uint16_t dosVersion = 0;    // major in the low byte, minor in the high byte
    // The block DOS keeps for the drive, read in place (never copied, never changed). On a
    // FAT32 drive the extended block in extendedBuffer, which DOS fills on request.
    std::span<const std::uint8_t> dpb;
    std::array<std::uint8_t, extdpb::bufferSize> extendedBuffer{};
    // Where the drive's parts lie, from the block's fields as openDrive found them. Its queries
    // do their checked arithmetic when asked, as the walk and the lookups reach them.
    fat::VolumeLayout layout;
    std::uint16_t lastError = 0;     // error word of the latest transfer, 0 after success
    // FAT sectors of the latest lookup, empty until the first one. Seen as bytes (FAT12) and
    // as 16-bit little-endian entries through load16 (FAT16).
    std::vector<std::uint8_t> fatBuffer;
};

// In the header: the walk asks for it at every directory and cluster.
inline DriveInfo& driveInfo() {
    static DriveInfo info;
    return info;
}
inline const fat::VolumeLayout& driveLayout() { return driveInfo().layout; }

void openDrive(char letter);   // ends the program when the drive is refused

std::uint16_t firstRootSector();

// Fields of the open drive's parameter block; on a FAT32 drive the 32-bit fields of the
// extended block stand in for the 16-bit ones.
std::uint16_t bytesPerSector();
std::uint8_t sectorsPerCluster();
std::uint16_t firstFatSector();
std::uint32_t firstDataSector();
std::uint32_t highestCluster();
// Sectors in one copy of the FAT: an 8-bit field before DOS 4, 16-bit from DOS 4, 32-bit in
// the extended block.
std::uint32_t sectorsPerFat();
// FAT32 only: the first cluster of the root directory's chain.
std::uint32_t rootCluster();

}  // namespace stampel
