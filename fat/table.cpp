#include "fat/table.h"

namespace stampel::fat {

namespace {

std::uint32_t pairAt(std::span<const std::uint8_t> table, std::size_t at) {
    return table[at] | (std::uint32_t{table[at + 1]} << 8);
}

// Two 12-bit entries share three bytes: an even cluster takes the low 12 bits of the word at
// 3/2 of its number, an odd one the high 12.
std::size_t fat12TableBytes(std::uint32_t highestCluster) {
    return std::size_t{highestCluster} + highestCluster / 2 + 2;
}

std::uint32_t fat12Entry(std::span<const std::uint8_t> table, std::uint32_t cluster) {
    std::uint32_t pair = pairAt(table, std::size_t{cluster} + cluster / 2);
    return (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFF;
}

std::size_t fat16TableBytes(std::uint32_t highestCluster) {
    return (std::size_t{highestCluster} + 1) * 2;
}

std::uint32_t fat16Entry(std::span<const std::uint8_t> table, std::uint32_t cluster) {
    return pairAt(table, std::size_t{cluster} * 2);
}

std::size_t fat32TableBytes(std::uint32_t highestCluster) {
    return (std::size_t{highestCluster} + 1) * fat32EntryBytes;
}

std::uint32_t fat32Entry(std::span<const std::uint8_t> table, std::uint32_t cluster) {
    std::size_t at = std::size_t{cluster} * fat32EntryBytes;
    return (pairAt(table, at) | (pairAt(table, at + 2) << 16)) & fat32EntryMask;
}

constexpr FatOps fat12Ops{fat12Markers, fat12TableBytes, fat12Entry};
constexpr FatOps fat16Ops{fat16Markers, fat16TableBytes, fat16Entry};
constexpr FatOps fat32Ops{fat32Markers, fat32TableBytes, fat32Entry};

}  // namespace

const FatOps& fatOps(FatType type) {
    switch (type) {
        case FatType::fat12: return fat12Ops;
        case FatType::fat32: return fat32Ops;
        case FatType::fat16: break;
    }
    return fat16Ops;
}

}  // namespace stampel::fat
