#include "image/directory_reader.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "fat/table.h"
#include "image/volume.h"

namespace stampel::host {

namespace {

constexpr std::uint32_t fat12EndOfChain = fat::fat12Markers.endFirst;
constexpr std::uint32_t fat16EndOfChain = fat::fat16Markers.endFirst;
constexpr std::uint32_t fat32EndOfChain = fat::fat32Markers.endFirst;
using fat::fat32EntryBytes;
using fat::fat32EntryMask;

}  // namespace

// Scan::ended only at the end marker; exhausted when the sectors (or entriesLeft) ran out.
DirectoryReader::Scan DirectoryReader::scanSectors(std::uint32_t first, std::uint32_t count,
                                                   std::size_t& entriesLeft, const Visit& visit,
                                                   bool& exhausted) {
    exhausted = false;
    std::uint16_t bps = volume.geometry().bytesPerSector;
    std::vector<std::uint8_t> sector(bps);
    for (std::uint32_t s = 0; s < count && entriesLeft > 0; ++s) {
        if (!volume.read(first + s, 1, sector.data()).ok) return Scan::failed;
        for (std::size_t at = 0; at + direntry::size <= bps && entriesLeft > 0;
             at += direntry::size, --entriesLeft) {
            std::span<const std::uint8_t> entry(sector.data() + at, direntry::size);
            if (entry[direntry::name] == direntry::endMarker) return Scan::ended;
            if (visit(entry)) return Scan::stopped;
        }
    }
    exhausted = true;
    return Scan::ended;
}

bool DirectoryReader::loadFat() {
    if (fatLoaded) return !fat.empty();
    fatLoaded = true;
    const VolumeGeometry& g = volume.geometry();
    // Only the part that holds entries for the volume's clusters.
    std::uint64_t entries = std::uint64_t{g.clusterCount} + 2;
    std::uint64_t needed = g.fat12 ? (entries * 3 + 1) / 2 + 1 : entries * 2;
    std::uint32_t sectors = static_cast<std::uint32_t>(
        std::min<std::uint64_t>((needed + g.bytesPerSector - 1) / g.bytesPerSector, g.sectorsPerFat));
    std::vector<std::uint8_t> table(std::size_t{sectors} * g.bytesPerSector);
    for (std::uint32_t s = 0; s < sectors; ++s) {
        if (!volume.read(g.reservedSectors + s, 1, table.data() + std::size_t{s} * g.bytesPerSector).ok) {
            return false;
        }
    }
    fat = std::move(table);
    return true;
}

std::uint32_t DirectoryReader::fat32Entry(std::uint32_t cluster) {
    const VolumeGeometry& g = volume.geometry();
    std::uint64_t offset = std::uint64_t{cluster} * fat32EntryBytes;
    auto relative = static_cast<std::uint32_t>(offset / g.bytesPerSector);
    if (relative >= g.sectorsPerFat) return 0;
    std::uint32_t active = (g.fatFlags & extflags::mirroringOff) != 0 ? g.fatFlags & extflags::activeFatMask : 0;
    std::uint32_t sector = g.reservedSectors + active * g.sectorsPerFat + relative;
    if (sector != fatSectorHeld) {
        fat.assign(g.bytesPerSector, 0);
        fatSectorHeld = UINT32_MAX;
        if (!volume.read(sector, 1, fat.data()).ok) return 0;
        fatSectorHeld = sector;
    }
    std::size_t at = offset % g.bytesPerSector;
    std::uint32_t entry = fat[at] | (std::uint32_t{fat[at + 1]} << 8) | (std::uint32_t{fat[at + 2]} << 16) |
                          (std::uint32_t{fat[at + 3]} << 24);
    return entry & fat32EntryMask;
}

std::uint32_t DirectoryReader::firstClusterOf(std::span<const std::uint8_t> entry) const {
    std::uint32_t low = entry[direntry::firstCluster] | (std::uint32_t{entry[direntry::firstCluster + 1]} << 8);
    if (!volume.geometry().fat32) return low;
    std::uint32_t high = entry[direntry::firstClusterHigh] | (std::uint32_t{entry[direntry::firstClusterHigh + 1]} << 8);
    return (high << 16) | low;
}

std::uint32_t DirectoryReader::fatEntry(std::uint32_t cluster) {
    if (volume.geometry().fat32) return fat32Entry(cluster);
    if (volume.geometry().fat12) {
        std::size_t at = cluster + cluster / 2;
        if (at + 1 >= fat.size()) return 0;
        std::uint32_t pair = fat[at] | (std::uint32_t{fat[at + 1]} << 8);
        return (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFF;
    }
    std::size_t at = std::size_t{cluster} * 2;
    if (at + 1 >= fat.size()) return 0;
    return fat[at] | (std::uint32_t{fat[at + 1]} << 8);
}

DirectoryReader::Scan DirectoryReader::scan(std::uint32_t firstCluster, const Visit& visit) {
    const VolumeGeometry& g = volume.geometry();
    if (firstCluster == 0 && g.fat32) return scanChain(g.rootCluster, visit);
    if (firstCluster == 0) {
        std::size_t entries = g.rootEntries;
        bool exhausted = false;
        return scanSectors(g.firstRootSector, g.rootSectors, entries, visit, exhausted);
    }
    if (!g.fat32 && !loadFat()) return Scan::failed;
    return scanChain(firstCluster, visit);
}

DirectoryReader::Scan DirectoryReader::scanChain(std::uint32_t firstCluster, const Visit& visit) {
    const VolumeGeometry& g = volume.geometry();
    std::uint32_t highest = g.clusterCount + 1;
    std::uint32_t endOfChain = g.fat32 ? fat32EndOfChain : g.fat12 ? fat12EndOfChain : fat16EndOfChain;
    std::uint32_t cluster = firstCluster;
    std::size_t unlimited = std::numeric_limits<std::size_t>::max();
    // A chain that comes back to a cluster it passed has nothing more to show.
    std::unordered_set<std::uint32_t> visited;
    for (std::uint32_t steps = 0; steps < g.clusterCount; ++steps) {
        if (cluster < 2 || cluster > highest || !visited.insert(cluster).second) return Scan::ended;
        std::uint32_t first = g.firstDataSector + (cluster - 2) * g.sectorsPerCluster;
        bool exhausted = false;
        Scan s = scanSectors(first, g.sectorsPerCluster, unlimited, visit, exhausted);
        if (!exhausted) return s;
        std::uint32_t next = fatEntry(cluster);
        if (next >= endOfChain) return Scan::ended;
        cluster = next;
    }
    return Scan::ended;
}

}  // namespace stampel::host
