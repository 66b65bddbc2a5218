#include "fat/table.h"

#include "base/le.h"

namespace stampel::fat {

namespace {

// Two 12-bit entries share three bytes: an even cluster takes the low 12 bits of the word at
// 3/2 of its number, an odd one the high 12.
std::size_t fat12Offset(std::uint32_t cluster) { return std::size_t{cluster} + cluster / 2; }

std::uint32_t fat12Entry(std::span<const std::uint8_t> bytes, std::size_t at, std::uint32_t cluster) {
    std::uint16_t word = load16(bytes, at);
    return (cluster & 1) != 0 ? word >> 4 : word & 0x0FFFu;
}

std::size_t fat16Offset(std::uint32_t cluster) { return std::size_t{cluster} * 2; }

std::uint32_t fat16Entry(std::span<const std::uint8_t> bytes, std::size_t at, std::uint32_t) {
    return load16(bytes, at);
}

std::size_t fat32Offset(std::uint32_t cluster) { return std::size_t{cluster} * fat32EntryBytes; }

// The top 4 bits of a FAT32 entry are reserved: no part of the cluster number.
std::uint32_t fat32Entry(std::span<const std::uint8_t> bytes, std::size_t at, std::uint32_t) {
    return load32(bytes, at) & fat32EntryMask;
}

constexpr FatOps fat12Ops{fat12Markers, fat12Offset, 2, fat12Entry};
constexpr FatOps fat16Ops{fat16Markers, fat16Offset, 2, fat16Entry};
constexpr FatOps fat32Ops{fat32Markers, fat32Offset, fat32EntryBytes, fat32Entry};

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
