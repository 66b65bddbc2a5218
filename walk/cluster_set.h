#pragma once
// The clusters one directory's chain has passed through, one bit per cluster number of the
// drive, so a chain that loops back on itself is noticed before a cluster is read again.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/checks.h"

namespace stampel {

class ClusterSet {
public:
    // Room for cluster numbers 0 to highest.
    explicit ClusterSet(std::uint16_t highest) : words(std::size_t{highest} / 64 + 1, 0), limit(highest) {}

    // Adds cluster; false when it was there already.
    bool insert(std::uint16_t cluster) {
        std::size_t word = checkedIndex(cluster, std::size_t{limit} + 1) / 64;
        std::uint64_t bit = std::uint64_t{1} << (cluster % 64);
        if (words[word] & bit) return false;
        words[word] |= bit;
        return true;
    }

private:
    std::vector<std::uint64_t> words;
    std::uint16_t limit;
};

}  // namespace stampel
