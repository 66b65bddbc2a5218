#pragma once
// The file allocation table: which volumes have 12-bit entries, and the entry values that are
// not the number of a next cluster.

#include <cstdint>

namespace stampel::fat {

// A volume whose highest cluster number is at most this has a 12-bit FAT, as DOS decides it.
constexpr std::uint32_t highestFat12Cluster = 4086;
// The first cluster of the data area.
constexpr std::uint32_t firstDataCluster = 2;

// Entry values of one FAT width.
struct Markers {
    std::uint16_t reservedFirst;  // reserved values run from here up to bad
    std::uint16_t bad;
    std::uint16_t endFirst;       // end of chain from here to the top
};

constexpr Markers fat12Markers{0xFF0, 0xFF7, 0xFF8};
constexpr Markers fat16Markers{0xFFF0, 0xFFF7, 0xFFF8};

constexpr std::uint16_t freeCluster = 0;

}  // namespace stampel::fat
