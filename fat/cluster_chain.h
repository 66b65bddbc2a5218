#pragma once
// Reads cluster chains through the first copy of a volume's FAT: the table part that the
// volume's clusters need is read once, then chains are followed in memory.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fat/predecessor_count.h"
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

    // Reads the table's sectors that hold the entries of the volume's clusters, once; false
    // with the source's reason when a read failed (the next call reads again).
    bool load(std::string& failure);

    bool isDataCluster(std::uint32_t cluster) const {
        return cluster >= firstDataCluster && cluster <= layout.highestCluster;
    }
    // The entry of cluster, loaded before; one the table does not reach reads as bad.
    std::uint32_t next(std::uint32_t cluster) const;

    // Adds every entry of the table's part that load reads to counts, read in runs of sectors
    // that are counted and let go: a FAT32 table of some megabytes costs no more memory than
    // one run. A table that fits in one run is loaded instead and counted there, so that a
    // later load reads nothing again. False with the source's reason when a read failed
    // (counts then holds the runs before).
    bool countPredecessors(PredecessorCounts& counts, std::string& failure);

    // Hands each cluster of the chain that starts at first to visit, in chain order, until
    // visit returns false or the chain ends.
    ChainEnd follow(std::uint32_t first, const std::function<bool(std::uint32_t)>& visit) const;

private:
    // Moves cluster to the next of its chain; false where the chain ends or breaks there.
    bool step(std::uint32_t& cluster) const;
    // How many clusters the chain from first passes before it meets one a second time; none
    // when it ends or breaks first.
    std::optional<std::uint64_t> firstRepeat(std::uint32_t first) const;
    // The sectors of the table that load reads.
    std::uint32_t neededSectors() const;

    SectorSource& source;
    TableLayout layout;
    const FatOps& ops;
    std::vector<std::uint8_t> table;
    bool loaded = false;
};

}  // namespace stampel::fat
