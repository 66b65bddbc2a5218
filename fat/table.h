#pragma once
// The file allocation table: which volumes have 12-bit entries and which 32-bit ones, the entry
// values that are not the number of a next cluster, and the operations of each entry width.

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/le.h"

namespace stampel::fat {

// A volume whose highest cluster number is at most this has a 12-bit FAT, as DOS decides it.
constexpr std::uint32_t highestFat12Cluster = 4086;
// The first cluster of the data area.
constexpr std::uint32_t firstDataCluster = 2;

constexpr std::uint32_t freeCluster = 0;

// FAT32 cluster counts: from the first count past FAT16 to the last whose numbers stay below
// the reserved values.
constexpr std::uint32_t largestFat16ClusterCount = 65524;
constexpr std::uint32_t smallestFat32ClusterCount = 65525;
constexpr std::uint32_t largestFat32ClusterCount = 0x0FFFFFF5;

enum class FatType : std::uint8_t { fat12, fat16, fat32 };

// The type of a volume described by the classic parameter block (FAT12 or FAT16; FAT32 has a
// block of its own).
constexpr FatType fatTypeFor(std::uint32_t highestCluster) {
    return highestCluster <= highestFat12Cluster ? FatType::fat12 : FatType::fat16;
}

// Entry values of one FAT width.
struct Markers {
    std::uint32_t reservedFirst;  // reserved values run from here up to bad
    std::uint32_t bad;
    std::uint32_t endFirst;       // end of chain from here to the top
};

constexpr Markers fat12Markers{0xFF0, 0xFF7, 0xFF8};
constexpr Markers fat16Markers{0xFFF0, 0xFFF7, 0xFFF8};
constexpr Markers fat32Markers{0x0FFFFFF0, 0x0FFFFFF7, 0x0FFFFFF8};

constexpr std::uint32_t fat16EntryBytes = 2;
// A FAT32 entry is 32 bits wide, of which the top 4 are reserved: no part of a cluster number.
constexpr std::uint32_t fat32EntryBytes = 4;
constexpr std::uint32_t fat32EntryMask = 0x0FFFFFFF;

// The entry of cluster in a table of each width that starts at byte 0 of table. Two 12-bit
// entries share three bytes: an even cluster takes the low 12 bits of the word at 3/2 of its
// number, an odd one the high 12. The top 4 bits of a FAT32 entry are reserved: no part of the
// cluster number.
inline std::uint32_t fat12EntryAt(std::span<const std::uint8_t> table, std::size_t at, std::uint32_t cluster) {
    std::uint16_t word = load16(table, at);
    return (cluster & 1) != 0 ? word >> 4 : word & 0x0FFFu;
}
inline std::uint32_t fat16EntryAt(std::span<const std::uint8_t> table, std::size_t at, std::uint32_t) {
    return load16(table, at);
}
inline std::uint32_t fat32EntryAt(std::span<const std::uint8_t> table, std::size_t at, std::uint32_t) {
    return load32(table, at) & fat32EntryMask;
}

// What differs between the entry widths.
struct FatOps {
    Markers markers;
    // Where the entry of cluster starts in the table, in bytes.
    std::size_t (*entryOffset)(std::uint32_t cluster);
    // Bytes read from that offset to get an entry.
    std::size_t entryBytes;
    // The entry of cluster, read from bytes at at (its entryOffset within bytes); a range
    // check error when bytes does not hold it.
    std::uint32_t (*entryAt)(std::span<const std::uint8_t> bytes, std::size_t at, std::uint32_t cluster);
};

const FatOps& fatOps(FatType type);

// Bytes of the table that hold the entries of clusters 0 to highestCluster.
inline std::size_t tableBytes(const FatOps& ops, std::uint32_t highestCluster) {
    return ops.entryOffset(highestCluster) + ops.entryBytes;
}

// The entry of cluster in a table that starts at byte 0 of table.
inline std::uint32_t entryOf(const FatOps& ops, std::span<const std::uint8_t> table, std::uint32_t cluster) {
    return ops.entryAt(table, ops.entryOffset(cluster), cluster);
}

}  // namespace stampel::fat
