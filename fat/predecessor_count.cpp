#include "fat/predecessor_count.h"

#include <algorithm>

namespace stampel::fat {

namespace {

constexpr unsigned countBits = 2;
constexpr unsigned countsPerByte = 8 / countBits;
constexpr std::uint8_t countMask = 0x3;

// The last cluster whose entry lies whole in bytes that start at the entry of firstEntry, or
// firstEntry - 1 when there is none; at most highest.
std::uint32_t lastEntryIn(FatType type, std::size_t bytes, std::uint32_t firstEntry, std::uint32_t highest) {
    std::uint64_t held = 0;
    switch (type) {
        case FatType::fat12: held = bytes / 3 * 2 + (bytes % 3 == 2 ? 1 : 0); break;
        case FatType::fat16: held = bytes / fat16EntryBytes; break;
        case FatType::fat32: held = bytes / fat32EntryBytes; break;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{firstEntry} + held, std::uint64_t{highest} + 1) - 1);
}

// A table is looked at in blocks of 64 bytes first (48 for FAT12, 32 entries in three-byte
// pairs): a block of free entries (all zero), most of a large volume's table, adds nothing and
// is passed over whole.
constexpr std::size_t freeBlockBytes = 64;
constexpr std::size_t fat12BlockBytes = 48;
constexpr std::uint32_t fat12BlockEntries = 32;

// No early exit, so that the compiler tests the block a vector at a time.
template <std::size_t blockBytes>
bool allFree(std::span<const std::uint8_t, blockBytes> block) {
    std::uint8_t any = 0;
    for (std::uint8_t b : block) any |= b;
    return any == 0;
}

// Hands add the value of each cluster's entry from first to last (value(c) loads it), in
// blocks of perBlock entries, blockBytes bytes each, the first block starting at firstEntry,
// whose entry starts at bytes[0].
template <std::size_t blockBytes, class Value, class Add>
void countBlocks(std::span<const std::uint8_t> bytes, std::uint32_t firstEntry, std::uint32_t first,
                 std::uint32_t last, std::uint32_t perBlock, Value value, Add add) {
    for (std::uint32_t lo = first; lo <= last;) {
        std::uint32_t blockStart = lo - (lo - firstEntry) % perBlock;
        std::uint32_t hi = std::min(last, blockStart + perBlock - 1);
        std::size_t at = std::size_t{blockStart - firstEntry} / perBlock * blockBytes;
        bool free = at + blockBytes <= bytes.size() && allFree<blockBytes>(bytes.subspan(at).first<blockBytes>());
        if (!free) {
            for (std::uint32_t c = lo; c <= hi; ++c) add(value(c));
        }
        lo = hi + 1;
    }
}

}  // namespace

PredecessorCounts::PredecessorCounts(std::uint32_t highestCluster)
    : highest(highestCluster), counts(std::size_t{highestCluster} / countsPerByte + 1, 0) {}

unsigned PredecessorCounts::of(std::uint32_t cluster) const {
    if (cluster > highest) return 0;
    return (counts[cluster / countsPerByte] >> (cluster % countsPerByte * countBits)) & countMask;
}

// One loop for each width over the table's bytes, the count kept in locals and without a call
// an entry: on a FAT32 volume of some gigabytes it runs over millions of entries at every run.
// A value that is no data cluster (free, reserved, bad, end of chain, past the highest) leads
// nowhere; the unsigned difference puts those below 2 past the range as well.
void PredecessorCounts::count(FatType type, std::span<const std::uint8_t> bytes, std::uint32_t firstEntry) {
    if (highest < firstDataCluster || bytes.empty()) return;
    const std::uint32_t span = highest - firstDataCluster;
    std::uint8_t* const tally = counts.data();
    auto add = [span, tally](std::uint32_t value) {
        if (value - firstDataCluster > span) return;
        std::uint8_t& b = tally[value / countsPerByte];
        unsigned shift = value % countsPerByte * countBits;
        if (((b >> shift) & countMask) != countMask) b = static_cast<std::uint8_t>(b + (1u << shift));
    };
    const std::uint32_t first = std::max(firstEntry, firstDataCluster);
    const std::uint32_t last = lastEntryIn(type, bytes.size(), firstEntry, highest);
    // Offsets from bytes[0]: entry c starts at its table offset less firstEntry's.
    switch (type) {
        case FatType::fat12: {
            const std::size_t base = std::size_t{firstEntry} + firstEntry / 2;
            countBlocks<fat12BlockBytes>(bytes, firstEntry, first, last, fat12BlockEntries,
                                         [bytes, base](std::uint32_t c) { return fat12EntryAt(bytes, c + c / 2 - base, c); },
                                         add);
            return;
        }
        case FatType::fat16:
            countBlocks<freeBlockBytes>(bytes, firstEntry, first, last, freeBlockBytes / fat16EntryBytes,
                                        [bytes, firstEntry](std::uint32_t c) {
                                            return fat16EntryAt(bytes, std::size_t{c - firstEntry} * fat16EntryBytes, c);
                                        },
                                        add);
            return;
        case FatType::fat32:
            countBlocks<freeBlockBytes>(bytes, firstEntry, first, last, freeBlockBytes / fat32EntryBytes,
                                        [bytes, firstEntry](std::uint32_t c) {
                                            return fat32EntryAt(bytes, std::size_t{c - firstEntry} * fat32EntryBytes, c);
                                        },
                                        add);
            return;
    }
}

}  // namespace stampel::fat
