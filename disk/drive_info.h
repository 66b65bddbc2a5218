#pragma once
// The one open drive: FAT type, drive number, DOS version and the parameter block DOS keeps.

#include <cstdint>
#include <span>
#include <vector>

#include "fat/table.h"
#include "machine/drive_number.h"

namespace stampel {

struct DriveInfo {
    fat::FatType fatType = fat::FatType::fat16;
    DriveIndex drive;
    std::uint16_t dosVersion = 0;    // major in the low byte, minor in the high byte
    // The block DOS keeps for the drive, read in place (never copied, never changed).
    std::span<const std::uint8_t> dpb;
    std::uint16_t lastError = 0;     // error word of the latest transfer, 0 after success
    // FAT sectors of the latest lookup, empty until the first one. Seen as bytes (FAT12) and
    // as 16-bit little-endian entries through load16 (FAT16).
    std::vector<std::uint8_t> fatBuffer;
};

DriveInfo& driveInfo();

void openDrive(char letter);   // ends the program when the drive is refused

std::uint16_t firstRootSector();

// Fields of the open drive's parameter block.
std::uint16_t bytesPerSector();
std::uint8_t sectorsPerCluster();
std::uint16_t firstFatSector();
std::uint16_t firstDataSector();
std::uint16_t highestCluster();
// Sectors in one copy of the FAT: an 8-bit field before DOS 4, 16-bit from DOS 4.
std::uint16_t sectorsPerFat();

}  // namespace stampel
