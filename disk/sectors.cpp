#include "disk/sectors.h"

#include "disk/disk_errors.h"
#include "disk/drive_info.h"

namespace stampel {

namespace {

// What a FAT12 request for a sector beyond 65535 answers: the classic form cannot name that
// sector, so the request fails as "sector not found" without reaching the disk.
constexpr std::uint16_t sectorNotFound = 0x0408;
constexpr std::uint32_t highestClassicSector = 0xFFFF;

bool finish(TransferResult result) {
    DriveInfo& d = driveInfo();
    if (result.ok) {
        d.lastError = 0;
        return true;
    }
    d.lastError = result.errorWord;
    reportDiskError();
    return false;
}

SectorPacket& fillPacket(std::uint32_t start, std::uint16_t count, std::uint8_t* buffer) {
    SectorPacket& p = sectorPacket();
    p = SectorPacket{start, count, buffer};
    return p;
}

// FAT32 transfers go out in the extended form, the only one DOS 7.10 takes for such a drive;
// the program writes nothing but directory sectors.
bool extendedTransfer(std::uint16_t mode, std::uint32_t start, std::uint16_t count, std::uint8_t* buffer) {
    DriveInfo& d = driveInfo();
    auto number = static_cast<std::uint8_t>(d.drive + 1);
    return finish(machine().extendedAbsoluteTransfer(number, mode, fillPacket(start, count, buffer)));
}

}  // namespace

SectorPacket& sectorPacket() {
    static SectorPacket packet;
    return packet;
}

// The FAT type alone picks the form: classic on FAT12, the packet on FAT16 whatever the size,
// the extended request on FAT32.
bool readSectors(std::uint32_t start, std::uint16_t count, std::uint8_t* buffer) {
    DriveInfo& d = driveInfo();
    if (d.fat32 != 0) return extendedTransfer(extendedio::read, start, count, buffer);
    if (d.fat12 == 0) return finish(machine().absoluteReadPacket(d.drive, fillPacket(start, count, buffer)));
    if (start > highestClassicSector) return finish(TransferResult{false, sectorNotFound});
    return finish(machine().absoluteRead(d.drive, count, static_cast<std::uint16_t>(start), buffer));
}

bool writeSectors(std::uint32_t start, std::uint16_t count, const std::uint8_t* buffer) {
    DriveInfo& d = driveInfo();
    // The packet holds one buffer address for both directions; a write only reads from it.
    auto* source = const_cast<std::uint8_t*>(buffer);
    if (d.fat32 != 0) {
        return extendedTransfer(extendedio::write | extendedio::directoryData, start, count, source);
    }
    if (d.fat12 == 0) {
        SectorPacket& p = fillPacket(start, count, source);
        return finish(machine().absoluteWritePacket(d.drive, p));
    }
    if (start > highestClassicSector) return finish(TransferResult{false, sectorNotFound});
    return finish(machine().absoluteWrite(d.drive, count, static_cast<std::uint16_t>(start), buffer));
}

}  // namespace stampel
