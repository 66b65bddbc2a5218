#include "fat/predecessor_count.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace stampel::fat {

namespace {

// The counts lie in two bit planes, 64 clusters a word: word 2w holds the low bits of the counts
// of clusters 64w to 64w + 63, word 2w + 1 their high bits. A mask of clusters is then counted
// with a few word operations, whatever its pattern.
constexpr std::uint32_t clustersPerWord = 64;

// Raises by one the counts of the clusters set in mask, a count at 3 left there: the low bit
// becomes (not low) or high, the high bit high or low.
void raise(std::uint64_t& low, std::uint64_t& high, std::uint64_t mask) {
    const std::uint64_t wasLow = low;
    low = (wasLow ^ mask) | (high & mask);
    high |= wasLow & mask;
}

// The last cluster whose entry lies whole in bytes that start at the entry of firstEntry, at
// most highest; false when bytes hold no entry.
bool lastEntryIn(FatType type, std::size_t bytes, std::uint32_t firstEntry, std::uint32_t highest,
                 std::uint32_t& last) {
    std::uint64_t held = 0;
    switch (type) {
        case FatType::fat12: held = bytes / 3 * 2 + (bytes % 3 == 2 ? 1 : 0); break;
        case FatType::fat16: held = bytes / fat16EntryBytes; break;
        case FatType::fat32: held = bytes / fat32EntryBytes; break;
    }
    if (held == 0) return false;
    last = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{firstEntry} + held, std::uint64_t{highest} + 1) - 1);
    return true;
}

// The table is taken in chunks of 64 entries, aligned on cluster numbers that are multiples of
// 64: the clusters a chunk's entries lead to when each leads to the next (the usual case: files
// and directories written in one piece) are then the chunk's mask shifted by one. Each width
// says where an entry lies counted from one whose number is a multiple of 64 (for FAT12 an even
// one, whose pair starts there) and how many entries a 64-bit word holds whole (FAT12's
// straddle bytes: none).
constexpr std::uint32_t chunkEntries = 64;

struct Fat12Entries {
    static constexpr std::uint32_t wordEntries = 0;
    static constexpr std::size_t offset(std::uint32_t cluster) { return std::size_t{cluster} + cluster / 2; }
    static std::uint32_t at(std::span<const std::uint8_t> bytes, std::size_t at, std::uint32_t cluster) {
        return fat12EntryAt(bytes, at, cluster);
    }
};
struct Fat16Entries {
    static constexpr std::uint32_t wordEntries = 64 / (8 * fat16EntryBytes);
    static constexpr std::uint64_t entryMask = 0xFFFF;
    static constexpr std::size_t offset(std::uint32_t cluster) { return std::size_t{cluster} * fat16EntryBytes; }
    static std::uint32_t at(std::span<const std::uint8_t> bytes, std::size_t at, std::uint32_t cluster) {
        return fat16EntryAt(bytes, at, cluster);
    }
};
struct Fat32Entries {
    static constexpr std::uint32_t wordEntries = 64 / (8 * fat32EntryBytes);
    static constexpr std::uint64_t entryMask = fat32EntryMask;
    static constexpr std::size_t offset(std::uint32_t cluster) { return std::size_t{cluster} * fat32EntryBytes; }
    static std::uint32_t at(std::span<const std::uint8_t> bytes, std::size_t at, std::uint32_t cluster) {
        return fat32EntryAt(bytes, at, cluster);
    }
};

template <class Width>
constexpr std::size_t chunkBytes = Width::offset(chunkEntries);
template <class Width>
using Chunk = std::span<const std::uint8_t, chunkBytes<Width>>;

// Whether every entry of a chunk is free (all its bytes zero). With SSE2 (every x86-64 has it)
// the chunk is taken 16 bytes at a time; elsewhere its quarters are or-ed side by side and
// without an early exit, so that the compiler tests several words at a time.
#if defined(__SSE2__)

// Sixteen bytes of a chunk from at, in memory order (x86 is little-endian, as the table is).
__m128i vectorAt(std::span<const std::uint8_t> chunk, std::size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk.data() + at));
}

template <class Width>
bool allFree(Chunk<Width> chunk) {
    static_assert(chunkBytes<Width> % 16 == 0, "a chunk is whole vectors");
    __m128i any = _mm_setzero_si128();
    for (std::size_t at = 0; at < chunkBytes<Width>; at += 16) any = _mm_or_si128(any, vectorAt(chunk, at));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}

#else

template <class Width>
bool allFree(Chunk<Width> chunk) {
    constexpr std::size_t quarter = chunkBytes<Width> / 4;
    std::uint8_t any = 0;
    for (std::size_t i = 0; i < quarter; ++i) {
        any |= chunk[i] | chunk[quarter + i] | chunk[2 * quarter + i] | chunk[3 * quarter + i];
    }
    return any == 0;
}

#endif

// A word of entries of one width, each in a lane of its own.
template <class Width>
struct Lanes {
    static constexpr std::uint32_t bits = 64 / Width::wordEntries;

    // Value set in every lane.
    static constexpr std::uint64_t each(std::uint64_t value) {
        std::uint64_t word = 0;
        for (std::uint32_t k = 0; k < Width::wordEntries; ++k) word |= value << (k * bits);
        return word;
    }
    static constexpr std::uint64_t entries = each(Width::entryMask);
    static constexpr std::uint64_t tops = each((Width::entryMask >> 1) + 1);
    static constexpr std::uint64_t belowTops = each(Width::entryMask >> 1);

    // The top bit of each lane of word (entries only) that is not zero, and no other bit: the
    // bits below the top are added to all ones below it, so no carry leaves the lane.
    static std::uint64_t nonZero(std::uint64_t word) { return (((word & belowTops) + belowTops) | word) & tops; }

    // Whether the successors of a chunk's clusters fit the lanes.
    static bool hold(std::uint32_t chunkStart) { return std::uint64_t{chunkStart} + chunkEntries <= Width::entryMask; }
};

// The entries of a whole FAT16 or FAT32 chunk that do not lead to the next cluster, as bits of a
// mask (bit i: entry i). With SSE2 (every x86-64 has it) the chunk is compared with its
// clusters' successors 16 bytes at a time, one sign bit an entry; elsewhere a word at a time,
// where a word that matches, the usual case, costs a load and a comparison.
#if defined(__SSE2__)

template <class Width>
std::uint64_t differing(Chunk<Width> chunk, std::uint32_t chunkStart) {
    std::uint64_t differ = 0;
    if constexpr (Width::offset(1) == fat32EntryBytes) {
        const __m128i mask = _mm_set1_epi32(static_cast<int>(fat32EntryMask));
        const __m128i step = _mm_set1_epi32(4);
        __m128i successors = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(chunkStart)), _mm_setr_epi32(1, 2, 3, 4));
        for (unsigned v = 0; v < chunkEntries / 4; ++v, successors = _mm_add_epi32(successors, step)) {
            const __m128i same = _mm_cmpeq_epi32(_mm_and_si128(vectorAt(chunk, v * 16), mask), successors);
            const auto bits = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(same)));
            differ |= std::uint64_t{~bits & 0xFu} << (4 * v);
        }
    } else {
        // Two vectors of eight 16-bit entries packed into one of sixteen bytes, each 00h or FFh.
        const __m128i step = _mm_set1_epi16(8);
        __m128i successors = _mm_add_epi16(_mm_set1_epi16(static_cast<short>(chunkStart)),
                                           _mm_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8));
        for (unsigned v = 0; v < chunkEntries / 16; ++v) {
            const __m128i low = _mm_cmpeq_epi16(vectorAt(chunk, v * 32), successors);
            successors = _mm_add_epi16(successors, step);
            const __m128i high = _mm_cmpeq_epi16(vectorAt(chunk, v * 32 + 16), successors);
            successors = _mm_add_epi16(successors, step);
            const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
            differ |= std::uint64_t{~bits & 0xFFFFu} << (16 * v);
        }
    }
    return differ;
}

#else

template <class Width>
std::uint64_t differing(Chunk<Width> chunk, std::uint32_t chunkStart) {
    using L = Lanes<Width>;
    std::uint64_t successors = 0;
    for (std::uint32_t k = 0; k < Width::wordEntries; ++k) successors |= std::uint64_t{chunkStart + k + 1} << (k * L::bits);
    std::uint64_t differ = 0;
    for (std::uint32_t word = 0; word < chunkEntries / Width::wordEntries; ++word, successors += L::each(Width::wordEntries)) {
        const std::uint64_t entries = load64(chunk, word * sizeof(std::uint64_t)) & L::entries;
        if (entries == successors) continue;
        for (std::uint64_t lanes = L::nonZero(entries ^ successors); lanes != 0; lanes &= lanes - 1) {
            const auto k = static_cast<std::uint32_t>(std::countr_zero(lanes)) / L::bits;
            differ |= std::uint64_t{1} << (word * Width::wordEntries + k);
        }
    }
    return differ;
}

#endif

// The entries of a whole chunk that lead to the next cluster, as bits of a mask; every other one
// is handed to add alone.
template <class Width, class Add>
std::uint64_t leadingOn(Chunk<Width> chunk, std::uint32_t chunkStart, Add add) {
    if constexpr (Width::wordEntries == 0) {
        std::uint64_t next = 0;
        for (std::uint32_t i = 0; i < chunkEntries; ++i) {
            const std::uint32_t value = Width::at(chunk, Width::offset(i), chunkStart + i);
            if (value == chunkStart + i + 1) {
                next |= std::uint64_t{1} << i;
            } else {
                add(value);
            }
        }
        return next;
    } else {
        const std::uint64_t differ = differing<Width>(chunk, chunkStart);
        for (std::uint64_t left = differ; left != 0; left &= left - 1) {
            const auto i = static_cast<std::uint32_t>(std::countr_zero(left));
            add(Width::at(chunk, Width::offset(i), chunkStart + i));
        }
        return ~differ;
    }
}

template <class Width>
bool lanesHold(std::uint32_t chunkStart) {
    if constexpr (Width::wordEntries == 0) {
        return true;
    } else {
        return Lanes<Width>::hold(chunkStart);
    }
}

}  // namespace

PredecessorCounts::PredecessorCounts(std::uint32_t highestCluster)
    : highest(highestCluster), counts(2 * (std::size_t{highestCluster} / clustersPerWord + 1), 0) {}

unsigned PredecessorCounts::of(std::uint32_t cluster) const {
    if (cluster > highest) return 0;
    const std::size_t word = 2 * std::size_t{cluster / clustersPerWord};
    const unsigned shift = cluster % clustersPerWord;
    return static_cast<unsigned>(((counts[word] >> shift) & 1) | (((counts[word + 1] >> shift) & 1) << 1));
}

// A value that is no data cluster (free, reserved, bad, end of chain, past the highest) leads
// nowhere; the unsigned difference puts those below 2 past the range as well.
void PredecessorCounts::add(std::uint32_t value) {
    if (value - firstDataCluster > highest - firstDataCluster) return;
    const std::size_t word = 2 * std::size_t{value / clustersPerWord};
    raise(counts[word], counts[word + 1], std::uint64_t{1} << (value % clustersPerWord));
}

// Entry chunkStart + i leads to cluster chunkStart + i + 1 for each bit i of next: the mask
// shifted by one, its top bit into the next word.
void PredecessorCounts::addSuccessors(std::uint32_t chunkStart, std::uint64_t next) {
    const std::size_t word = 2 * std::size_t{chunkStart / clustersPerWord};
    raise(counts[word], counts[word + 1], next << 1);
    if ((next >> (chunkEntries - 1)) != 0) raise(counts[word + 2], counts[word + 3], 1);
}

// Entries first to last of bytes, whose first byte starts the entry of firstEntry, taken in
// chunks; a chunk the range cuts (at the table's ends, and the first, whose entries 0 and 1 are
// none of a cluster's) is counted an entry at a time. A chunk that starts with a word in use is
// no free one: the test of the whole is spared.
template <class Width>
void PredecessorCounts::countRange(std::span<const std::uint8_t> bytes, std::uint32_t firstEntry, std::uint32_t first,
                                   std::uint32_t last) {
    const std::size_t base = Width::offset(firstEntry);
    for (std::uint32_t lo = first; lo <= last;) {
        const std::uint32_t chunkStart = lo - lo % chunkEntries;
        const std::uint32_t hi = std::min(last, chunkStart + (chunkEntries - 1));
        const std::size_t at = Width::offset(chunkStart) - base;
        const bool whole = lo == chunkStart && hi == chunkStart + (chunkEntries - 1) && lanesHold<Width>(chunkStart) &&
                           at + chunkBytes<Width> <= bytes.size();
        if (!whole) {
            for (std::uint32_t c = lo; c <= hi; ++c) add(Width::at(bytes, Width::offset(c) - base, c));
        } else if (Chunk<Width> chunk = bytes.subspan(at).template first<chunkBytes<Width>>();
                   load64(chunk, 0) != 0 || !allFree<Width>(chunk)) {
            std::uint64_t next = leadingOn<Width>(chunk, chunkStart, [this](std::uint32_t value) { add(value); });
            // The highest cluster's entry leads past the volume when it leads to the next.
            if (hi == highest) next &= ~(std::uint64_t{1} << (chunkEntries - 1));
            if (next != 0) addSuccessors(chunkStart, next);
        }
        if (hi == last) return;
        lo = hi + 1;
    }
}

// On a FAT32 volume of some gigabytes this runs over millions of entries at every run.
void PredecessorCounts::count(FatType type, std::span<const std::uint8_t> bytes, std::uint32_t firstEntry) {
    std::uint32_t last = 0;
    if (highest < firstDataCluster || !lastEntryIn(type, bytes.size(), firstEntry, highest, last)) return;
    const std::uint32_t first = std::max(firstEntry, firstDataCluster);
    if (first > last) return;
    switch (type) {
        case FatType::fat12: countRange<Fat12Entries>(bytes, firstEntry, first, last); return;
        case FatType::fat16: countRange<Fat16Entries>(bytes, firstEntry, first, last); return;
        case FatType::fat32: countRange<Fat32Entries>(bytes, firstEntry, first, last); return;
    }
}

}  // namespace stampel::fat
