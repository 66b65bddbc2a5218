#include "fat/cluster_chain.h"

#include <algorithm>
#include <unordered_set>

namespace stampel::fat {

ClusterChains::ClusterChains(SectorSource& source, const TableLayout& layout)
    : source(source), layout(layout), ops(fatOps(layout.type)) {}

std::uint32_t ClusterChains::neededSectors() const {
    std::size_t needed = tableBytes(ops, layout.highestCluster);
    std::uint32_t bps = layout.bytesPerSector;
    return static_cast<std::uint32_t>(std::min<std::size_t>((needed + bps - 1) / bps, layout.sectorsPerFat));
}

bool ClusterChains::load(std::string& failure) {
    if (!loaded) loaded = readSectors(source, layout.bytesPerSector, layout.firstFatSector, neededSectors(), table, failure);
    return loaded;
}

bool ClusterChains::countPredecessors(PredecessorCounts& counts, std::string& failure) {
    // A multiple of three sectors, so that no pair of 12-bit entries is split between runs.
    constexpr std::uint32_t runSectors = 96;
    std::uint32_t sectors = neededSectors();
    if (sectors <= runSectors) {
        if (!load(failure)) return false;
        counts.count(layout.type, table);
        return true;
    }
    std::vector<std::uint8_t> run;
    for (std::uint32_t done = 0; done < sectors; done += runSectors) {
        std::uint32_t count = std::min(runSectors, sectors - done);
        if (!readSectors(source, layout.bytesPerSector, layout.firstFatSector + done, count, run, failure)) {
            return false;
        }
        std::uint64_t offset = std::uint64_t{done} * layout.bytesPerSector;
        std::uint64_t firstEntry = layout.type == FatType::fat12 ? offset / 3 * 2 : offset / ops.entryBytes;
        counts.count(layout.type, run, static_cast<std::uint32_t>(firstEntry));
    }
    return true;
}

std::uint32_t ClusterChains::next(std::uint32_t cluster) const {
    if (tableBytes(ops, cluster) > table.size()) return ops.markers.bad;
    return entryOf(ops, table, cluster);
}

ChainEnd ClusterChains::follow(std::uint32_t first,
                               const std::function<bool(std::uint32_t)>& visit) const {
    // The clusters passed, by number: a FAT32 volume has millions, a chain touches few.
    std::unordered_set<std::uint32_t> seen;
    std::uint32_t cluster = first;
    while (true) {
        if (!isDataCluster(cluster)) return ChainEnd{ChainEnd::Kind::broken, cluster};
        if (!seen.insert(cluster).second) return ChainEnd{ChainEnd::Kind::loops, cluster};
        if (!visit(cluster)) return ChainEnd{ChainEnd::Kind::stopped, cluster};
        std::uint32_t value = next(cluster);
        if (value >= ops.markers.endFirst) return ChainEnd{ChainEnd::Kind::ended, value};
        cluster = value;
    }
}

}  // namespace stampel::fat
