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

// FAT16 and FAT32 tables are looked at in blocks of this many bytes first: a block of free
// entries (all zero), most of a large volume's table, adds nothing and is passed over whole.
constexpr std::size_t freeBlockBytes = 64;

// No early exit, so that the compiler tests the block a vector at a time.
bool allFree(std::span<const std::uint8_t, freeBlockBytes> block) {
    std::uint8_t any = 0;
    for (std::uint8_t b : block) any |= b;
    return any == 0;
}

// Hands add the value of each entry from first to last, entryBytes bytes each, bytes[0] the
// start of firstEntry's; value(offset) loads the entry at offset.
template <class Value, class Add>
void countBlocks(std::span<const std::uint8_t> bytes, std::uint32_t firstEntry, std::uint32_t first,
                 std::uint32_t last, std::size_t entryBytes, Value value, Add add) {
    const auto perBlock = static_cast<std::uint32_t>(freeBlockBytes / entryBytes);
    for (std::uint32_t lo = first; lo <= last;) {
        std::uint32_t blockStart = lo - (lo - firstEntry) % perBlock;
        std::uint32_t hi = std::min(last, blockStart + perBlock - 1);
        std::size_t at = std::size_t{blockStart - firstEntry} * entryBytes;
        bool free = at + freeBlockBytes <= bytes.size() && allFree(bytes.subspan(at).first<freeBlockBytes>());
        if (!free) {
            for (std::uint32_t c = lo; c <= hi; ++c) add(value(std::size_t{c - firstEntry} * entryBytes));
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
            for (std::uint32_t c = first; c <= last; ++c) add(fat12EntryAt(bytes, c + c / 2 - base, c));
            return;
        }
        case FatType::fat16:
            countBlocks(bytes, firstEntry, first, last, fat16EntryBytes,
                        [bytes](std::size_t at) { return fat16EntryAt(bytes, at, 0); }, add);
            return;
        case FatType::fat32:
            countBlocks(bytes, firstEntry, first, last, fat32EntryBytes,
                        [bytes](std::size_t at) { return fat32EntryAt(bytes, at, 0); }, add);
            return;
    }
}

}  // namespace stampel::fat
