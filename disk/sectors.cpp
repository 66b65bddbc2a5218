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

}  // namespace

SectorPacket& sectorPacket() {
    static SectorPacket packet;
    return packet;
}

// The FAT type alone picks the form: classic on FAT12, the packet on FAT16 whatever the size.
bool readSectors(std::uint32_t start, std::uint16_t count, std::uint8_t* buffer) {
    DriveInfo& d = driveInfo();
    if (d.fat12 == 0) return finish(machine().absoluteReadPacket(d.drive, fillPacket(start, count, buffer)));
    if (start > highestClassicSector) return finish(TransferResult{false, sectorNotFound});
    return finish(machine().absoluteRead(d.drive, count, static_cast<std::uint16_t>(start), buffer));
}

bool writeSectors(std::uint32_t start, std::uint16_t count, const std::uint8_t* buffer) {
    DriveInfo& d = driveInfo();
    if (d.fat12 == 0) {
        // The packet holds one buffer address for both directions; a write only reads from it.
        SectorPacket& p = fillPacket(start, count, const_cast<std::uint8_t*>(buffer));
        return finish(machine().absoluteWritePacket(d.drive, p));
    }
    if (start > highestClassicSector) return finish(TransferResult{false, sectorNotFound});
    return finish(machine().absoluteWrite(d.drive, count, static_cast<std::uint16_t>(start), buffer));
}

}  // namespace stampel
