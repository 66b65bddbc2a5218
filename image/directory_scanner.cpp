#include "image/directory_scanner.h"

#include <limits>
#include <vector>

#include "base/le.h"
#include "image/volume.h"

namespace stampel::host {

// The volume's sectors as the FAT reader reads them.
class DirectoryScanner::VolumeSource : public fat::SectorSource {
public:
    explicit VolumeSource(Volume& volume) : volume(volume) {}
    bool read(std::uint32_t first, std::uint16_t count, std::span<std::uint8_t> buffer,
              std::string&) override {
        return volume.read(first, count, buffer.data()).ok;
    }

private:
    Volume& volume;
};

namespace {

// The FAT in use: the first copy, or on FAT32 with mirroring off the active one.
fat::TableLayout tableLayout(const VolumeGeometry& g) {
    std::uint32_t first = g.reservedSectors;
    if (g.isFat32() && (g.fatFlags & fat::extflags::mirroringOff) != 0) {
        first += (g.fatFlags & fat::extflags::activeFatMask) * g.sectorsPerFat;
    }
    return fat::TableLayout{g.fatType, g.bytesPerSector, first, g.sectorsPerFat, g.clusterCount + 1};
}

}  // namespace

DirectoryScanner::DirectoryScanner(Volume& volume)
    : volume(volume),
      source(std::make_unique<VolumeSource>(volume)),
      chains(*source, tableLayout(volume.geometry())) {}

DirectoryScanner::~DirectoryScanner() = default;

// Scan::ended only at the end marker; exhausted when the sectors (or entriesLeft) ran out.
DirectoryScanner::Scan DirectoryScanner::scanSectors(std::uint32_t first, std::uint32_t count,
                                                     std::size_t& entriesLeft,
                                                     const Visit& visit, bool& exhausted) {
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

// Read on first use; a table that could not be read is not tried again.
bool DirectoryScanner::loadFat() {
    if (fatTried) return fatLoaded;
    fatTried = true;
    std::string failure;
    fatLoaded = chains.load(failure);
    return fatLoaded;
}

std::uint32_t DirectoryScanner::firstClusterOf(std::span<const std::uint8_t> entry) const {
    std::uint32_t low = load16(entry, direntry::firstCluster);
    if (!volume.geometry().isFat32()) return low;
    return (std::uint32_t{load16(entry, direntry::firstClusterHigh)} << 16) | low;
}

DirectoryScanner::Scan DirectoryScanner::scan(std::uint32_t firstCluster, const Visit& visit) {
    const VolumeGeometry& g = volume.geometry();
    // A FAT32 root directory is a chain like any other.
    if (firstCluster == 0 && g.isFat32()) firstCluster = g.rootCluster;
    if (firstCluster == 0) {
        std::size_t entries = g.rootEntries;
        bool exhausted = false;
        return scanSectors(g.firstRootSector, g.rootSectors, entries, visit, exhausted);
    }
    if (!loadFat()) return Scan::failed;
    Scan result = Scan::ended;
    std::size_t unlimited = std::numeric_limits<std::size_t>::max();
    fat::ChainEnd end = chains.follow(firstCluster, [&](std::uint32_t cluster) {
        std::uint32_t first = g.firstDataSector + (cluster - fat::firstDataCluster) * g.sectorsPerCluster;
        bool exhausted = false;
        result = scanSectors(first, g.sectorsPerCluster, unlimited, visit, exhausted);
        return exhausted;
    });
    return end.kind == fat::ChainEnd::Kind::stopped ? result : Scan::ended;
}

}  // namespace stampel::host
