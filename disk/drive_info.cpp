#include "disk/drive_info.h"

#include <string>

#include "console/output.h"
#include "machine/dpb.h"
#include "base/le.h"
#include "machine/machine.h"
#include "machine/termination.h"
#include "base/checks.h"
#include "machine/exit_codes.h"

namespace stampel {

namespace {


std::uint8_t dosMajor() { return static_cast<std::uint8_t>(driveInfo().dosVersion & 0xFF); }

[[noreturn]] void refuseDrive(char letter) {
    std::string line = "Invalid or network drive ";
    line += letter;
    line += ':';
    writeConLine(line);
    haltProgram(exitcode::refused);
}

}  // namespace

DriveInfo& driveInfo() {
    static DriveInfo info;
    return info;
}

void openDrive(char letter) {
    DriveInfo& d = driveInfo();
    d = DriveInfo{};
    char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
    // Anything but A to Z has no drive number; it never reaches DOS.
    if (upper < 'A' || upper > 'Z') refuseDrive(letter);
    d.drive = DriveIndex{static_cast<std::uint8_t>(upper - 'A')};
    const std::uint8_t* block = machine().driveParameterBlock(driveNumberOf(d.drive));
    if (block == nullptr) refuseDrive(letter);
    d.dpb = std::span<const std::uint8_t>(block, dpb::size);
    d.fatType = fat::fatTypeFor(highestCluster());
    d.dosVersion = machine().dosVersion();
}

std::uint16_t firstRootSector() {
    return load16(driveInfo().dpb, dosMajor() < 4 ? dpb::firstRootSectorDos3 : dpb::firstRootSectorDos4);
}

std::uint16_t bytesPerSector() { return load16(driveInfo().dpb, dpb::bytesPerSector); }

std::uint8_t sectorsPerCluster() {
    return checkedNarrow<std::uint8_t>(load8(driveInfo().dpb, dpb::highestSectorInCluster) + 1);
}

std::uint16_t firstFatSector() { return load16(driveInfo().dpb, dpb::firstFatSector); }
std::uint16_t firstDataSector() { return load16(driveInfo().dpb, dpb::firstDataSector); }
std::uint16_t highestCluster() { return load16(driveInfo().dpb, dpb::highestCluster); }

std::uint16_t sectorsPerFat() {
    if (dosMajor() < 4) return load8(driveInfo().dpb, dpb::sectorsPerFat);
    return load16(driveInfo().dpb, dpb::sectorsPerFat);
}

}  // namespace stampel
