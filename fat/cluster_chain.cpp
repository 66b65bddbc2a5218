#include "fat/cluster_chain.h"

#include <algorithm>
#include <unordered_set>

namespace stampel::fat {

ClusterChains::ClusterChains(SectorSource& source, const TableLayout& layout)
    : source(source), layout(layout), ops(fatOps(layout.type)) {}

bool ClusterChains::load(std::string& failure) {
    std::size_t needed = tableBytes(ops, layout.highestCluster);
    std::uint32_t bps = layout.bytesPerSector;
    auto sectors = static_cast<std::uint32_t>(
        std::min<std::size_t>((needed + bps - 1) / bps, layout.sectorsPerFat));
    return readSectors(source, layout.bytesPerSector, layout.firstFatSector, sectors, table,
                       failure);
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
