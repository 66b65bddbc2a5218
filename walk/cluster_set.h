#pragma once
// The clusters one directory's chain has passed through, so a chain that loops back on itself
// is noticed before a cluster is read again. One bit per cluster number, kept in pages that
// are made as the chain reaches them: a FAT32 drive has millions of clusters, a chain touches
// few of its pages.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "base/checks.h"

namespace stampel {

class ClusterSet {
public:
    // Room for cluster numbers 0 to highest.
    explicit ClusterSet(std::uint32_t highest) : limit(highest) {}

    // Adds cluster; false when it was there already.
    bool insert(std::uint32_t cluster) {
        checkedIndex(cluster, std::size_t{limit} + 1);
        Page& page = pageOf(cluster / clustersPerPage);
        std::size_t bit = cluster % clustersPerPage;
        std::uint64_t mask = std::uint64_t{1} << (bit % 64);
        if (page[bit / 64] & mask) return false;
        page[bit / 64] |= mask;
        return true;
    }

private:
    static constexpr std::size_t clustersPerPage = 4096;
    using Page = std::array<std::uint64_t, clustersPerPage / 64>;

    // The first page a set needs is kept apart from the map: most volumes, and most chains,
    // need no other, and an empty map costs nothing. It lies on the heap, so that a set that
    // is never filled (a chain of one cluster) costs no zeroed page either. The page used last
    // is remembered, as the clusters of a walk come mostly in runs on one page (the map's
    // nodes do not move).
    Page& pageOf(std::uint32_t number) {
        if (last != nullptr && number == lastNumber) return *last;
        if (!first) {
            first = std::make_unique<Page>();
            firstNumber = number;
        }
        last = number == firstNumber ? first.get() : &pages[number];
        lastNumber = number;
        return *last;
    }

    std::unique_ptr<Page> first;
    std::uint32_t firstNumber = 0;
    Page* last = nullptr;
    std::uint32_t lastNumber = 0;
    std::unordered_map<std::uint32_t, Page> pages;  // every other page
    std::uint32_t limit;
};

}  // namespace stampel
