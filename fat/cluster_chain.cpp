/*
 * Walks cluster chains over a copy of the FAT held in memory. load fills that copy, and next,
 * step, firstRepeat and follow only look into it, so they need a successful load first. follow
 * asks firstRepeat how many clusters come before a repeat, then walks the chain again for the
 * visitor with that number as its limit.
 */
#include "fat/cluster_chain.h"

#include <algorithm>

namespace stampel::fat {

ClusterChains::ClusterChains(SectorSource& source, const TableLayout& layout)
    : source(source), layout(layout), ops(fatOps(layout.type)) {}

std::uint32_t ClusterChains::neededSectors() const {
    std::size_t needed = tableBytes(ops, layout.highestCluster);
    std::uint32_t bps = layout.bytesPerSector;
    // Rounds up to whole sectors: 1000 bytes at 512 a sector give 1511 / 512 = 2. The cap keeps
    // the read inside this FAT; entries beyond it read as bad in next.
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
        // With 512-byte sectors the second run starts at byte 49152, which in FAT12 is entry 49152
        // / 3 * 2 = 32768.
        std::uint64_t firstEntry = layout.type == FatType::fat12 ? offset / 3 * 2 : offset / ops.entryBytes;
        counts.count(layout.type, run, static_cast<std::uint32_t>(firstEntry));
    }
    return true;
}

std::uint32_t ClusterChains::next(std::uint32_t cluster) const {
    if (tableBytes(ops, cluster) > table.size()) return ops.markers.bad;
    return entryOf(ops, table, cluster);
}

bool ClusterChains::step(std::uint32_t& cluster) const {
    if (!isDataCluster(cluster)) return false;
    std::uint32_t value = next(cluster);
    // A free or reserved value still moves cluster; the check at the start of the following call
    // then stops the walk.
    if (value >= ops.markers.endFirst) return false;
    cluster = value;
    return true;
}

// Brent's cycle finding: the loop's length first, then where it begins. Nothing is kept of the
// clusters passed, however long the chain, and nothing is allocated.
std::optional<std::uint64_t> ClusterChains::firstRepeat(std::uint32_t first) const {
    std::uint64_t power = 1;
    std::uint64_t length = 1;
    std::uint32_t tortoise = first;
    std::uint32_t hare = first;
    if (!step(hare)) return std::nullopt;
    while (tortoise != hare) {
        // The tortoise jumps to the hare after 1, 2, 4 and more steps, until it stands inside the
        // loop and the span covers the loop's length.
        if (power == length) {
            tortoise = hare;
            power *= 2;
            length = 0;
        }
        if (!step(hare)) return std::nullopt;
        ++length;
    }
    tortoise = first;
    hare = first;
    // With the hare one loop length ahead, both meet where the loop begins. For 5, 6, 7, 8 and
    // back to 6, length is 3 and before 1, so the repeat comes after 4 clusters.
    for (std::uint64_t i = 0; i < length; ++i) step(hare);
    std::uint64_t before = 0;
    while (tortoise != hare) {
        step(tortoise);
        step(hare);
        ++before;
    }
    return before + length;
}

ChainEnd ClusterChains::follow(std::uint32_t first,
                               const std::function<bool(std::uint32_t)>& visit) const {
    const std::optional<std::uint64_t> repeat = firstRepeat(first);
    std::uint32_t cluster = first;
    for (std::uint64_t i = 0;; ++i) {
        if (!isDataCluster(cluster)) return ChainEnd{ChainEnd::Kind::broken, cluster};
        if (repeat && i == *repeat) return ChainEnd{ChainEnd::Kind::loops, cluster};
        if (!visit(cluster)) return ChainEnd{ChainEnd::Kind::stopped, cluster};
        std::uint32_t value = next(cluster);
        if (value >= ops.markers.endFirst) return ChainEnd{ChainEnd::Kind::ended, value};
        cluster = value;
    }
}

}  // namespace stampel::fat
