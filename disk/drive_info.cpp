#include "disk/drive_info.h"

namespace stampel {

DriveInfo& driveInfo() {
    static DriveInfo info;
    return info;
}

void openDrive(char) {}
void closeDrive() {}
std::uint16_t firstRootSector() { return 0; }
std::uint16_t bytesPerSector() { return 512; }
std::uint8_t sectorsPerCluster() { return 1; }
std::uint16_t firstFatSector() { return 0; }
std::uint16_t firstDataSector() { return 0; }
std::uint16_t highestCluster() { return 0; }

}  // namespace stampel
