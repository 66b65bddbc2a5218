#include "disk/drive_info.h"

#include <string>

#include "base/checks.h"
#include "base/le.h"
#include "console/output.h"
#include "machine/dpb.h"
#include "machine/exit_codes.h"
#include "machine/machine.h"
#include "machine/termination.h"

namespace stampel {

namespace {

std::uint8_t dosMajor() { return static_cast<std::uint8_t>(driveInfo().dosVersion & 0xFF); }

bool isFat32() { return driveInfo().fatType == fat::FatType::fat32; }

[[noreturn]] void refuseDrive(char letter) {
    std::string line = "Invalid or network drive ";
    line += letter;
    line += ':';
    writeConLine(line);
    haltProgram(exitcode::refused);
}

// Asks for the extended block; true when DOS gave one whole, which makes a FAT32 drive.
bool openExtended(DriveNumber number) {
    DriveInfo& d = driveInfo();
    if (!hasExtendedCalls(d.dosVersion)) return false;
    std::span<std::uint8_t> buffer(d.extendedBuffer);
    store16(buffer, extdpb::lengthWord, static_cast<std::uint16_t>(extdpb::blockSize));
    if (!machine().extendedDriveParameterBlock(number, buffer).ok) return false;
    if (load16(buffer, extdpb::lengthWord) < extdpb::blockSize) return false;
    d.dpb = std::span<const std::uint8_t>(buffer.subspan(extdpb::blockStart, extdpb::blockSize));
    d.fatType = fat::FatType::fat32;
    return true;
}

// The block's fields as they stand; nothing is checked here, so that a field out of range
// stops the program where the walk or a lookup first needs it.
fat::VolumeLayout layoutOfBlock() {
    const DriveInfo& d = driveInfo();
    fat::VolumeLayout l;
    l.type = d.fatType;
    l.bytesPerSector = bytesPerSector();
    l.sectorsPerCluster = static_cast<std::uint16_t>(load8(d.dpb, dpb::highestSectorInCluster) + 1);
    l.firstFatSector = firstFatSector();
    l.sectorsPerFat = sectorsPerFat();
    l.fatFlags = isFat32() ? load16(d.dpb, extdpb::fatFlags) : 0;
    l.firstRootSector = isFat32() ? 0 : firstRootSector();
    l.rootEntries = load16(d.dpb, dpb::rootEntries);
    l.firstDataSector = firstDataSector();
    l.highestCluster = highestCluster();
    l.rootCluster = rootCluster();
    return l;
}

}  // namespace

void openDrive(char letter) {
    DriveInfo& d = driveInfo();
    d = DriveInfo{};
    char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
    // Anything but A to Z has no drive number; it never reaches DOS.
    if (upper < 'A' || upper > 'Z') refuseDrive(letter);
    d.drive = DriveIndex{static_cast<std::uint8_t>(upper - 'A')};
    DriveNumber number = driveNumberOf(d.drive);
    d.dosVersion = machine().dosVersion();
    if (const std::uint8_t* block = machine().driveParameterBlock(number)) {
        d.dpb = std::span<const std::uint8_t>(block, dpb::size);
        d.fatType = fat::fatTypeFor(highestCluster());
    } else if (!openExtended(number)) {
        // DOS 7.10 describes a FAT32 drive only in the extended block.
        refuseDrive(letter);
    }
    d.layout = layoutOfBlock();
}

std::uint16_t firstRootSector() {
    return load16(driveInfo().dpb, dosMajor() < 4 ? dpb::firstRootSectorDos3 : dpb::firstRootSectorDos4);
}

std::uint16_t bytesPerSector() { return load16(driveInfo().dpb, dpb::bytesPerSector); }

std::uint8_t sectorsPerCluster() {
    return checkedNarrow<std::uint8_t>(load8(driveInfo().dpb, dpb::highestSectorInCluster) + 1);
}

std::uint16_t firstFatSector() { return load16(driveInfo().dpb, dpb::firstFatSector); }

std::uint32_t firstDataSector() {
    if (isFat32()) return load32(driveInfo().dpb, extdpb::firstDataSector);
    return load16(driveInfo().dpb, dpb::firstDataSector);
}

std::uint32_t highestCluster() {
    if (isFat32()) return load32(driveInfo().dpb, extdpb::highestCluster);
    return load16(driveInfo().dpb, dpb::highestCluster);
}

std::uint32_t sectorsPerFat() {
    if (isFat32()) return load32(driveInfo().dpb, extdpb::sectorsPerFat);
    if (dosMajor() < 4) return load8(driveInfo().dpb, dpb::sectorsPerFat);
    return load16(driveInfo().dpb, dpb::sectorsPerFat);
}

std::uint32_t rootCluster() {
    return isFat32() ? load32(driveInfo().dpb, extdpb::rootCluster) : 0;
}

}  // namespace stampel
