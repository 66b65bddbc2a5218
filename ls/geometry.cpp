#include "ls/geometry.h"

#include "base/le.h"
#include "fat/entry.h"
#include "machine/dpb.h"

namespace stampel::host::ls {

namespace {
constexpr std::uint16_t entrySize = fat::entry::size;

// A directory sector holds a whole number of entries, one at least.
bool holdsWholeEntries(std::uint16_t bytesPerSector, std::string& reason) {
    if (bytesPerSector >= entrySize && bytesPerSector % entrySize == 0) return true;
    reason = "bytes per sector " + std::to_string(bytesPerSector);
    return false;
}
}  // namespace

bool geometryFromParameterBlock(std::span<const std::uint8_t> block, ListGeometry& g,
                                std::string& reason) {
    if (block.size() < dpb::size) {
        reason = "parameter block too short";
        return false;
    }
    ListGeometry out;
    out.bytesPerSector = load16(block, dpb::bytesPerSector);
    out.sectorsPerCluster = static_cast<std::uint16_t>(load8(block, dpb::highestSectorInCluster) + 1);
    out.firstFatSector = load16(block, dpb::firstFatSector);
    out.sectorsPerFat = load16(block, dpb::sectorsPerFat);
    out.rootEntries = load16(block, dpb::rootEntries);
    out.firstRootSector = load16(block, dpb::firstRootSectorDos4);
    out.firstDataSector = load16(block, dpb::firstDataSector);
    out.highestCluster = load16(block, dpb::highestCluster);
    out.fatType = fat::fatTypeFor(out.highestCluster);
    if (!holdsWholeEntries(out.bytesPerSector, reason)) return false;
    if (out.firstDataSector <= out.firstRootSector || out.rootEntries == 0) {
        reason = "no root directory";
        return false;
    }
    g = out;
    return true;
}

bool geometryFromExtendedBlock(std::span<const std::uint8_t> block, ListGeometry& g,
                               std::string& reason) {
    if (block.size() < extdpb::blockSize) {
        reason = "parameter block too short";
        return false;
    }
    ListGeometry out;
    out.bytesPerSector = load16(block, dpb::bytesPerSector);
    out.sectorsPerCluster = static_cast<std::uint16_t>(load8(block, dpb::highestSectorInCluster) + 1);
    out.sectorsPerFat = load32(block, extdpb::sectorsPerFat);
    out.firstDataSector = load32(block, extdpb::firstDataSector);
    out.highestCluster = load32(block, extdpb::highestCluster);
    out.rootCluster = load32(block, extdpb::rootCluster);
    out.fatType = fat::FatType::fat32;
    std::uint16_t flags = load16(block, extdpb::fatFlags);
    std::uint32_t active = (flags & extdpb::mirroringOff) != 0 ? flags & extdpb::activeFatMask : 0;
    out.firstFatSector = load16(block, dpb::firstFatSector) + active * out.sectorsPerFat;
    if (!holdsWholeEntries(out.bytesPerSector, reason)) return false;
    g = out;
    return true;
}

}  // namespace stampel::host::ls
