#pragma once
// Reads cluster chains through the first copy of a volume's FAT: the table part that the
// volume's clusters need is read once, then chains are followed in memory.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fat/sector_source.h"
#include "fat/table.h"

namespace stampel::fat {

struct TableLayout {
    FatType type = FatType::fat12;
    std::uint16_t bytesPerSector = 0;
    std::uint32_t firstFatSector = 0;  // sectors from the boot sector
    std::uint32_t sectorsPerFat = 0;
    std::uint32_t highestCluster = 0;  // clusters + 1
};

// How following a chain ended, and at which value.
struct ChainEnd {
    enum class Kind {
        ended,    // an end-of-chain entry
        stopped,  // visit asked to stop
        broken,   // a value that is no data cluster (free, reserved, bad, out of range)
        loops,    // a cluster met a second time
    };
    Kind kind;
    std::uint32_t at = 0;  // the value that broke or looped
};

class ClusterChains {
public:
    ClusterChains(SectorSource& source, const TableLayout& layout);

    // Reads the table's sectors that hold the entries of the volume's clusters; false with the
    // source's reason when a read failed.
    bool load(std::string& failure);

    bool isDataCluster(std::uint32_t cluster) const {
        return cluster >= firstDataCluster && cluster <= layout.highestCluster;
    }
    // The entry of cluster, loaded before; one the table does not reach reads as bad.
    std::uint32_t next(std::uint32_t cluster) const;

    // Hands f(cluster, entry) for every data cluster whose entry the loaded table holds, in
    // order: one pass over the whole table, for a count over every cluster.
    template <class F>
    void forEachEntry(F f) const {
        std::span<const std::uint8_t> t(table);
        std::uint32_t last = layout.highestCluster;
        while (last >= firstDataCluster && tableBytes(ops, last) > t.size()) --last;
        switch (layout.type) {
            case FatType::fat12:
                for (std::uint32_t c = firstDataCluster; c <= last; ++c) f(c, fat12EntryAt(t, c + c / 2, c));
                return;
            case FatType::fat16:
                for (std::uint32_t c = firstDataCluster; c <= last; ++c) f(c, fat16EntryAt(t, std::size_t{c} * 2, c));
                return;
            case FatType::fat32:
                for (std::uint32_t c = firstDataCluster; c <= last; ++c) {
                    f(c, fat32EntryAt(t, std::size_t{c} * fat32EntryBytes, c));
                }
                return;
        }
    }

    // Hands each cluster of the chain that starts at first to visit, in chain order, until
    // visit returns false or the chain ends.
    ChainEnd follow(std::uint32_t first, const std::function<bool(std::uint32_t)>& visit) const;

private:
    SectorSource& source;
    TableLayout layout;
    const FatOps& ops;
    std::vector<std::uint8_t> table;
};

}  // namespace stampel::fat
