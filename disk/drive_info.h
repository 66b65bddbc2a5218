#pragma once
// The one open drive: FAT type, drive number, DOS version and the parameter block DOS keeps.

#include <cstdint>
#include <vector>

namespace stampel {

struct DriveInfo {
    std::uint8_t fat12 = 0;
    std::uint8_t drive = 0;          // 0 = A:
    std::uint16_t dosVersion = 0;    // major in the low byte
    const std::uint8_t* dpb = nullptr;
    std::uint16_t lastError = 0;
    std::vector<std::uint8_t> fatBuffer;  // FAT sectors of the latest lookup; empty until then
};

DriveInfo& driveInfo();

void openDrive(char letter);   // ends the program when the drive is refused
void closeDrive();
std::uint16_t firstRootSector();

// Fields of the open drive's parameter block.
std::uint16_t bytesPerSector();
std::uint8_t sectorsPerCluster();
std::uint16_t firstFatSector();
std::uint16_t firstDataSector();
std::uint16_t highestCluster();

}  // namespace stampel
