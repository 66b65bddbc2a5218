#pragma once
// How many FAT entries lead to each data cluster of a volume: two bits a cluster, a count that
// stops at 3, taken in one pass over the table's bytes. A cluster of a sound volume has none (the
// first of a chain) or one; more means that chains run into each other.

#include <cstdint>
#include <span>
#include <vector>

#include "fat/table.h"

namespace stampel::fat {

class PredecessorCounts {
public:
    // Every cluster from 0 to highestCluster counted 0.
    explicit PredecessorCounts(std::uint32_t highestCluster);

    // Adds the entries that bytes of a table of type hold whole, bytes[0] the start of the entry
    // of firstEntry (even for FAT12, whose entries pair up in three bytes): those of data
    // clusters whose value is a data cluster of the volume.
    void count(FatType type, std::span<const std::uint8_t> bytes, std::uint32_t firstEntry = 0);
    // 0, 1, 2, or 3 for three or more; 0 for a cluster past the highest.
    unsigned of(std::uint32_t cluster) const;

private:
    void add(std::uint32_t value);
    void addSuccessors(std::uint32_t chunkStart, std::uint64_t next);
    template <class Width>
    void countRange(std::span<const std::uint8_t> bytes, std::uint32_t firstEntry, std::uint32_t first, std::uint32_t last);

    std::uint32_t highest;
    std::vector<std::uint64_t> counts;  // the low and the high bits of 64 clusters' counts, word after word
};

}  // namespace stampel::fat
