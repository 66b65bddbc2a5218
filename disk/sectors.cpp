#include "disk/sectors.h"

#include "disk/disk_errors.h"
#include "disk/drive_info.h"

namespace stampel {

namespace {

// The classic form carries a 16-bit sector number.
constexpr std::uint32_t highestClassicSector = 0xFFFF;

// On FAT16 always the packet; on FAT12 the classic form, unless the transfer starts or ends
// beyond the sectors that form can name (a FAT12 volume of large clusters), which it could
// only reach at the sector number cut to 16 bits.
bool packetForm(std::uint32_t start, std::uint16_t count) {
    if (driveInfo().fatType != fat::FatType::fat12) return true;
    std::uint32_t last = start + (count == 0 ? 0 : count - 1u);
    return start > highestClassicSector || last > highestClassicSector || last < start;
}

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
    return finish(machine().extendedAbsoluteTransfer(driveNumberOf(d.drive), mode, fillPacket(start, count, buffer)));
}

}  // namespace

SectorPacket& sectorPacket() {
    static SectorPacket packet;
    return packet;
}

// FAT32 drives take only the extended request.
bool readSectors(std::uint32_t start, std::uint16_t count, std::uint8_t* buffer) {
    DriveInfo& d = driveInfo();
    if (d.fatType == fat::FatType::fat32) return extendedTransfer(extendedio::read, start, count, buffer);
    if (packetForm(start, count)) {
        return finish(machine().absoluteReadPacket(d.drive, fillPacket(start, count, buffer)));
    }
    return finish(machine().absoluteRead(d.drive, count, static_cast<std::uint16_t>(start), buffer));
}

bool writeSectors(std::uint32_t start, std::uint16_t count, const std::uint8_t* buffer) {
    DriveInfo& d = driveInfo();
    // The packet holds one buffer address for both directions; a write only reads from it.
    auto* source = const_cast<std::uint8_t*>(buffer);
    if (d.fatType == fat::FatType::fat32) {
        return extendedTransfer(extendedio::write | extendedio::directoryData, start, count, source);
    }
    if (packetForm(start, count)) {
        SectorPacket& p = fillPacket(start, count, source);
        return finish(machine().absoluteWritePacket(d.drive, p));
    }
    return finish(machine().absoluteWrite(d.drive, count, static_cast<std::uint16_t>(start), buffer));
}

}  // namespace stampel
