// The cluster-chain reader over a table in memory: every entry width, every way a chain ends,
// and a table that stops short of the volume's clusters; and the count of the entries that
// lead to each cluster.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "base/le.h"
#include "fat/cluster_chain.h"
#include "fat/predecessor_count.h"

namespace stampel::fat {
namespace {

constexpr std::uint16_t sectorSize = 512;

// Sector 0 is the boot sector; the FAT starts at sector 1.
class TableSource : public SectorSource {
public:
    explicit TableSource(std::vector<std::uint8_t> table) : bytes(std::move(table)) {
        bytes.resize((bytes.size() + sectorSize - 1) / sectorSize * sectorSize, 0);
    }
    bool read(std::uint32_t first, std::uint16_t count, std::span<std::uint8_t> buffer,
              std::string& failure) override {
        ++reads;
        std::size_t from = (std::size_t{first} - 1) * sectorSize;
        if (first == 0 || from + std::size_t{count} * sectorSize > bytes.size() || failing) {
            failure = "unreadable";
            return false;
        }
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), buffer.size(), buffer.begin());
        return true;
    }
    std::vector<std::uint8_t> bytes;
    bool failing = false;
    int reads = 0;
};

// A table holding entries (cluster -> value) in the given width.
std::vector<std::uint8_t> tableOf(FatType type, std::uint32_t highest,
                                  const std::map<std::uint32_t, std::uint32_t>& entries) {
    std::size_t width = type == FatType::fat32 ? 4 : 2;
    std::vector<std::uint8_t> t(type == FatType::fat12 ? highest * 3 / 2 + 2 : (highest + 1) * width, 0);
    for (auto [cluster, value] : entries) {
        if (type == FatType::fat32) {
            store32(t, std::size_t{cluster} * 4, value);
            continue;
        }
        if (type == FatType::fat16) {
            t[cluster * 2] = static_cast<std::uint8_t>(value);
            t[cluster * 2 + 1] = static_cast<std::uint8_t>(value >> 8);
            continue;
        }
        std::size_t at = cluster + cluster / 2;
        if ((cluster & 1) != 0) {
            t[at] = static_cast<std::uint8_t>((t[at] & 0x0F) | ((value & 0x0F) << 4));
            t[at + 1] = static_cast<std::uint8_t>(value >> 4);
        } else {
            t[at] = static_cast<std::uint8_t>(value);
            t[at + 1] = static_cast<std::uint8_t>((t[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
        }
    }
    return t;
}

struct Followed {
    std::vector<std::uint32_t> clusters;
    ChainEnd end{ChainEnd::Kind::ended};
};

Followed follow(FatType type, std::uint32_t highest, const std::map<std::uint32_t, std::uint32_t>& entries,
                std::uint32_t first, std::size_t stopAfter = 0) {
    TableSource source(tableOf(type, highest, entries));
    std::uint32_t sectors = static_cast<std::uint32_t>(source.bytes.size() / sectorSize);
    ClusterChains chains(source, TableLayout{type, sectorSize, 1, sectors, highest});
    std::string failure;
    EXPECT_TRUE(chains.load(failure)) << failure;
    Followed f;
    f.end = chains.follow(first, [&](std::uint32_t cluster) {
        f.clusters.push_back(cluster);
        return stopAfter == 0 || f.clusters.size() < stopAfter;
    });
    return f;
}

TEST(ClusterChains, HowAChainEnds) {
    using Kind = ChainEnd::Kind;
    struct Case {
        const char* name;
        FatType type;
        std::map<std::uint32_t, std::uint32_t> entries;
        std::uint32_t first;
        std::size_t stopAfter;
        std::vector<std::uint32_t> clusters;
        Kind kind;
        std::uint32_t at;
    } cases[] = {
        {"FAT12 odd and even entries to the end mark", FatType::fat12, {{2, 5}, {5, 4}, {4, 0xFFF}}, 2, 0, {2, 5, 4}, Kind::ended, 0xFFF},
        {"FAT12 lowest end mark", FatType::fat12, {{3, 0xFF8}}, 3, 0, {3}, Kind::ended, 0xFF8},
        {"FAT16 to the end mark", FatType::fat16, {{2, 0x1234}, {0x1234, 0xFFFF}}, 2, 0, {2, 0x1234}, Kind::ended, 0xFFFF},
        {"FAT12 free entry", FatType::fat12, {{2, 3}}, 2, 0, {2, 3}, Kind::broken, 0},
        {"FAT12 bad cluster", FatType::fat12, {{2, 0xFF7}}, 2, 0, {2}, Kind::broken, 0xFF7},
        {"FAT16 reserved value", FatType::fat16, {{2, 0xFFF0}}, 2, 0, {2}, Kind::broken, 0xFFF0},
        {"FAT12 past the highest cluster", FatType::fat12, {{2, 0x900}}, 2, 0, {2}, Kind::broken, 0x900},
        {"first cluster 1", FatType::fat16, {}, 1, 0, {}, Kind::broken, 1},
        {"FAT12 loop", FatType::fat12, {{2, 3}, {3, 4}, {4, 3}}, 2, 0, {2, 3, 4}, Kind::loops, 3},
        {"FAT16 entry pointing at itself", FatType::fat16, {{7, 7}}, 7, 0, {7}, Kind::loops, 7},
        {"FAT16 loop of four after three", FatType::fat16, {{2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 5}}, 2, 0,
         {2, 3, 4, 5, 6, 7, 8}, Kind::loops, 5},
        {"FAT16 loop back to the first", FatType::fat16, {{10, 11}, {11, 12}, {12, 10}}, 10, 0, {10, 11, 12}, Kind::loops, 10},
        {"stopped by the visit", FatType::fat16, {{2, 3}, {3, 0xFFF8}}, 2, 1, {2}, Kind::stopped, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t highest = c.type == FatType::fat12 ? 0x800 : 0x2000;
        Followed f = follow(c.type, highest, c.entries, c.first, c.stopAfter);
        EXPECT_EQ(f.clusters, c.clusters);
        EXPECT_EQ(f.end.kind, c.kind);
        EXPECT_EQ(f.end.at, c.at);
    }
}

TEST(ClusterChains, AnEntryPastTheTableReadsAsBad) {
    // The table is cut to one sector although the volume has more clusters.
    for (FatType type : {FatType::fat12, FatType::fat16}) {
        std::uint32_t highest = 4000;
        TableSource source(tableOf(type, highest, {{2, 3}}));
        ClusterChains chains(source, TableLayout{type, sectorSize, 1, 1, highest});
        std::string failure;
        ASSERT_TRUE(chains.load(failure));
        EXPECT_EQ(chains.next(2), 3u);
        EXPECT_EQ(chains.next(3000), fatOps(type).markers.bad);
    }
}

TEST(ClusterChains, ReadsOnlyTheSectorsTheClustersNeed) {
    struct Case {
        const char* name;
        FatType type;
        std::uint32_t highest;
        std::uint32_t sectorsPerFat;
        std::size_t sectorsRead;
    } cases[] = {
        // 341 FAT12 entries take 512 bytes; entry 341 reaches into the second sector.
        {"FAT12 within one sector", FatType::fat12, 340, 9, 1},
        {"FAT12 entry across sectors", FatType::fat12, 341, 9, 2},
        {"FAT16 exactly one sector", FatType::fat16, 255, 9, 1},
        {"FAT16 one entry more", FatType::fat16, 256, 9, 2},
        {"never past the table", FatType::fat16, 4000, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A source that holds just the sectors the table needs serves the load; one sector
        // fewer fails it.
        for (std::size_t held : {c.sectorsRead, c.sectorsRead - 1}) {
            TableSource source(std::vector<std::uint8_t>(held * sectorSize, 0));
            ClusterChains chains(source, TableLayout{c.type, sectorSize, 1, c.sectorsPerFat, c.highest});
            std::string failure;
            EXPECT_EQ(chains.load(failure), held == c.sectorsRead) << held;
        }
    }
}

TEST(ClusterChains, AFailedReadGivesTheSourcesReason) {
    TableSource source(tableOf(FatType::fat12, 100, {}));
    source.failing = true;
    ClusterChains chains(source, TableLayout{FatType::fat12, sectorSize, 1, 1, 100});
    std::string failure;
    EXPECT_FALSE(chains.load(failure));
    EXPECT_EQ(failure, "unreadable");
}

// The count reads the table in runs of sectors: entries in every run are counted, up to the
// last the volume's clusters need, and a failed read of any run says so.
TEST(ClusterChains, CountsTheWholeTableInRuns) {
    for (FatType type : {FatType::fat16, FatType::fat32}) {
        SCOPED_TRACE(type == FatType::fat16 ? "FAT16" : "FAT32");
        const std::uint32_t highest = 0xFFF0;  // 128 or 256 KiB of table: runs of 96 sectors
        TableSource source(tableOf(type, highest, {{2, 0x7000}, {0x7000, highest}, {highest, 3}, {0x9001, 0x9001}}));
        std::uint32_t sectors = static_cast<std::uint32_t>(source.bytes.size() / sectorSize);
        ClusterChains chains(source, TableLayout{type, sectorSize, 1, sectors, highest});
        PredecessorCounts counts(highest);
        std::string failure;
        ASSERT_TRUE(chains.countPredecessors(counts, failure)) << failure;
        EXPECT_GE(source.reads, 2);
        for (std::uint32_t cluster : {0x7000u, highest, 3u, 0x9001u}) EXPECT_EQ(counts.of(cluster), 1u) << cluster;
        EXPECT_EQ(counts.of(2), 0u);
        source.failing = true;
        EXPECT_FALSE(chains.countPredecessors(counts, failure));
        EXPECT_EQ(failure, "unreadable");
    }
}

// A table that fits in one run is read once: counted where it is loaded, and the chains it
// then holds are followed without reading it again.
TEST(ClusterChains, ASmallTableIsReadOnceForTheCountAndTheChains) {
    const std::uint32_t highest = 0x7FF;
    TableSource source(tableOf(FatType::fat12, highest, {{2, 3}, {3, 0xFFF}, {9, 3}}));
    std::uint32_t sectors = static_cast<std::uint32_t>(source.bytes.size() / sectorSize);
    ClusterChains chains(source, TableLayout{FatType::fat12, sectorSize, 1, sectors, highest});
    PredecessorCounts counts(highest);
    std::string failure;
    ASSERT_TRUE(chains.countPredecessors(counts, failure)) << failure;
    EXPECT_EQ(counts.of(3), 2u);
    ASSERT_TRUE(chains.load(failure)) << failure;
    EXPECT_EQ(chains.next(2), 3u);
    EXPECT_EQ(source.reads, 1);
}

TEST(PredecessorCounts, TheEntriesThatLeadToEachCluster) {
    struct Case {
        const char* name;
        FatType type;
        std::map<std::uint32_t, std::uint32_t> entries;
        std::map<std::uint32_t, unsigned> counts;  // every other cluster: 0
        std::size_t tableBytes = 0;                // the table cut to this many bytes; 0: whole
        std::uint32_t firstEntry = 0;              // the bytes counted start at this entry's (not FAT12)
    } cases[] = {
        {"FAT12 odd and even entries", FatType::fat12, {{2, 5}, {3, 5}, {5, 4}, {4, 0xFFF}}, {{5, 2}, {4, 1}}},
        {"FAT12 across a three-byte pair", FatType::fat12, {{0x7FE, 0x7FF}, {0x7FF, 0x7FE}}, {{0x7FE, 1}, {0x7FF, 1}}},
        {"FAT12 the count stops at three", FatType::fat12, {{2, 7}, {3, 7}, {4, 7}, {5, 7}, {6, 7}}, {{7, 3}}},
        {"FAT12 entries 0 and 1 lead nowhere", FatType::fat12, {{0, 3}, {1, 3}}, {}},
        {"FAT12 lone entries at the edges of free 32-entry blocks", FatType::fat12,
         {{31, 9}, {96, 10}, {159, 11}, {0x7FF, 12}}, {{9, 1}, {10, 1}, {11, 1}, {12, 1}}},
        {"FAT12 an entry in the part of a block the table still holds", FatType::fat12, {{2, 9}, {40, 9}, {45, 9}},
         {{9, 3}}, 70},
        {"FAT16 free, bad, reserved and end values", FatType::fat16,
         {{2, 0}, {3, 1}, {4, 0xFFF0}, {5, 0xFFF7}, {6, 0xFFF8}, {7, 0xFFFF}}, {}},
        {"FAT16 the highest cluster and one past it", FatType::fat16, {{2, 0x2000}, {3, 0x2001}}, {{0x2000, 1}}},
        {"FAT16 a table that stops short", FatType::fat16, {{2, 9}, {300, 9}}, {{9, 1}}, 512},
        {"FAT16 an entry in the part of a block the table still holds", FatType::fat16, {{2, 9}, {140, 9}, {150, 9}},
         {{9, 2}}, 300},
        {"FAT32 bytes that start in the middle of a block", FatType::fat32, {{4, 9}, {5, 9}, {21, 9}, {40, 9}},
         {{9, 3}}, 0, 5},
        {"FAT32 the top four bits are no part of the number", FatType::fat32,
         {{2, 0xF0000009}, {3, 9}, {4, 0x10000009}}, {{9, 3}}},
        {"FAT32 end and bad values with the top bits set", FatType::fat32, {{2, 0xFFFFFFFF}, {3, 0xFFFFFFF7}}, {}},
        {"FAT32 the highest cluster", FatType::fat32, {{2, 0x4000}, {0x4000, 2}}, {{0x4000, 1}, {2, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t highest = c.type == FatType::fat12 ? 0x7FF : c.type == FatType::fat16 ? 0x2000 : 0x4000;
        std::vector<std::uint8_t> table = tableOf(c.type, highest, c.entries);
        if (c.tableBytes != 0) table.resize(c.tableBytes);
        std::size_t entryBytes = c.type == FatType::fat32 ? fat32EntryBytes : 2;
        PredecessorCounts counts(highest);
        counts.count(c.type, std::span<const std::uint8_t>(table).subspan(c.firstEntry * entryBytes), c.firstEntry);
        for (std::uint32_t cluster = 0; cluster <= highest + 1; ++cluster) {
            auto expected = c.counts.find(cluster);
            EXPECT_EQ(counts.of(cluster), expected == c.counts.end() ? 0u : expected->second) << cluster;
        }
    }
}

// What the count must give, entry by entry: every data cluster's entry that the bytes hold whole
// adds one to the data cluster it names, up to 3.
std::vector<unsigned> referenceCounts(FatType type, std::uint32_t highest, std::span<const std::uint8_t> table,
                                      std::uint32_t firstEntry, std::size_t bytes) {
    const FatOps& ops = fatOps(type);
    const std::size_t base = ops.entryOffset(firstEntry);
    std::vector<unsigned> counts(std::size_t{highest} + 1, 0);
    for (std::uint32_t c = std::max(firstEntry, firstDataCluster); c <= highest; ++c) {
        if (ops.entryOffset(c) + ops.entryBytes > base + bytes) break;
        std::uint32_t value = entryOf(ops, table, c);
        if (value >= firstDataCluster && value <= highest) counts[value] = std::min(counts[value] + 1, 3u);
    }
    return counts;
}

void expectCountsOf(FatType type, std::uint32_t highest, const std::vector<std::uint8_t>& table,
                    std::uint32_t firstEntry, std::size_t bytes) {
    const std::size_t base = fatOps(type).entryOffset(firstEntry);
    PredecessorCounts counts(highest);
    counts.count(type, std::span<const std::uint8_t>(table).subspan(base, bytes), firstEntry);
    std::vector<unsigned> expected = referenceCounts(type, highest, table, firstEntry, bytes);
    int wrong = 0;
    for (std::uint32_t cluster = 0; cluster <= highest + 1 && wrong < 5; ++cluster) {
        unsigned want = cluster <= highest ? expected[cluster] : 0;
        if (counts.of(cluster) != want) ++wrong;
        EXPECT_EQ(counts.of(cluster), want) << "cluster " << cluster;
    }
}

// Runs of entries that each lead to the next cluster are counted a chunk at a time; these cases
// put them where the chunks, the words of counts and the volume end.
TEST(PredecessorCounts, RunsOfEntriesThatLeadToTheNextCluster) {
    auto run = [](std::map<std::uint32_t, std::uint32_t> entries, std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t c = from; c <= to; ++c) entries[c] = c + 1;
        return entries;
    };
    auto ones = [](std::map<std::uint32_t, unsigned> counts, std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t c = from; c <= to; ++c) counts.try_emplace(c, 1u);
        return counts;
    };
    struct Case {
        const char* name;
        FatType type;
        std::uint32_t highest;
        std::map<std::uint32_t, std::uint32_t> entries;
        std::map<std::uint32_t, unsigned> counts;  // every other cluster: 0
        std::uint32_t firstEntry = 0;
        std::size_t tableBytes = 0;  // from the first entry's; 0: to the end
    } cases[] = {
        {"FAT32 a run across chunks", FatType::fat32, 0x1000, run({}, 60, 300), ones({}, 61, 301)},
        {"FAT32 a run that ends the chunk before a lone entry", FatType::fat32, 0x1000,
         run({{128, 5}}, 64, 127), ones({{5, 1}}, 65, 128)},
        {"FAT32 the top four bits on entries of a run", FatType::fat32, 0x1000,
         {{64, 0x10000041}, {65, 0xF0000042}, {66, 67}}, {{65, 1}, {66, 1}, {67, 1}}},
        {"FAT32 chains run into a run", FatType::fat32, 0x1000, run({{2, 100}, {3, 100}, {4, 101}}, 64, 127),
         ones({{100, 3}, {101, 2}}, 65, 128)},
        {"FAT32 a loop in a chunk", FatType::fat32, 0x1000, run({{140, 130}}, 130, 139), ones({}, 130, 140)},
        {"FAT32 a run to the highest cluster", FatType::fat32, 0x103F, run({}, 0x1000, 0x103F), ones({}, 0x1001, 0x103F)},
        {"FAT32 a run to the highest cluster in the middle of a chunk", FatType::fat32, 0x1020,
         run({}, 0x1000, 0x1020), ones({}, 0x1001, 0x1020)},
        {"FAT32 end, bad and reserved values between runs", FatType::fat32, 0x1000,
         run(run({{70, 0x0FFFFFFF}, {71, 0x0FFFFFF7}, {72, 0x0FFFFFF0}, {73, 1}, {74, 0x2000}}, 64, 69), 75, 200),
         ones(ones({}, 65, 70), 76, 201)},
        {"FAT32 bytes that start inside a chunk", FatType::fat32, 0x1000, run({}, 2, 400), ones({}, 38, 401), 37},
        {"FAT32 bytes that end inside a chunk", FatType::fat32, 0x1000, run({}, 2, 400), ones({}, 3, 150), 0, 150 * 4},
        {"FAT16 a run across chunks", FatType::fat16, 0x2000, run({}, 2, 0x300), ones({}, 3, 0x301)},
        {"FAT16 a run up to cluster FFFF, whose successor no entry holds", FatType::fat16, 0x10040,
         run({{0xFFFF, 0}}, 0xFF80, 0xFFFE), ones({}, 0xFF81, 0xFFFF)},
        {"FAT16 a run to the highest cluster", FatType::fat16, 0x13F, run({}, 0x100, 0x13F), ones({}, 0x101, 0x13F)},
        {"FAT12 a run across chunks", FatType::fat12, 0x7FF, run({{3, 500}}, 100, 700), ones({{500, 2}}, 101, 701)},
        {"FAT12 a run to the highest cluster", FatType::fat12, 0x7BF, run({}, 0x700, 0x7BF), ones({}, 0x701, 0x7BF)},
        {"FAT12 bytes that start inside a chunk", FatType::fat12, 0x7FF, run({}, 2, 700), ones({}, 131, 701), 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> table = tableOf(c.type, c.highest, c.entries);
        const std::size_t base = fatOps(c.type).entryOffset(c.firstEntry);
        PredecessorCounts counts(c.highest);
        std::span<const std::uint8_t> bytes = std::span<const std::uint8_t>(table).subspan(base);
        counts.count(c.type, c.tableBytes == 0 ? bytes : bytes.first(c.tableBytes), c.firstEntry);
        for (std::uint32_t cluster = 0; cluster <= c.highest + 1; ++cluster) {
            auto expected = c.counts.find(cluster);
            EXPECT_EQ(counts.of(cluster), expected == c.counts.end() ? 0u : expected->second) << cluster;
        }
    }
}

// Bytes that hold no whole entry add nothing.
TEST(PredecessorCounts, BytesShorterThanAnEntry) {
    const std::vector<std::uint8_t> bytes{0x03, 0x00, 0x00};
    for (auto [type, size] : {std::pair{FatType::fat12, 1}, std::pair{FatType::fat16, 1}, std::pair{FatType::fat32, 3}}) {
        PredecessorCounts counts(100);
        counts.count(type, std::span<const std::uint8_t>(bytes).first(static_cast<std::size_t>(size)));
        EXPECT_EQ(counts.of(3), 0u);
    }
}

// Random tables against the entry-by-entry count: long runs as large files leave them, short
// runs with gaps, loops, chains that run into others, markers and values past the volume.
TEST(PredecessorCounts, RandomTablesMatchTheEntryByEntryCount) {
    struct Shape {
        const char* name;
        std::uint32_t shortestRun, longestRun;
        unsigned gapEvery;    // a free gap after one run in this many (0: none)
        unsigned strayEvery;  // one run in this many ends in a jump elsewhere instead of an end mark
    } shapes[] = {
        {"long runs", 200, 3000, 0, 10},
        {"short runs", 1, 16, 3, 4},
        {"single clusters", 1, 1, 2, 2},
        {"loops and cross-links", 1, 64, 5, 1},
    };
    struct Volume {
        FatType type;
        std::uint32_t highest;
        std::uint32_t firstEntry;
    } volumes[] = {
        {FatType::fat12, 4084, 0}, {FatType::fat12, 2000, 64}, {FatType::fat16, 0xFFF4, 0}, {FatType::fat16, 3000, 37},
        {FatType::fat32, 70000, 0}, {FatType::fat32, 20000, 24575},
    };
    const std::uint32_t markers[] = {0, 1, 0x0FF0, 0x0FF7, 0x0FFF, 0xFFF0, 0xFFF7, 0xFFFF, 0x0FFFFFF7, 0x0FFFFFFF, 0xFFFFFFFF};
    std::mt19937 random(20261225);
    for (const Volume& v : volumes) {
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(std::string(shape.name) + ", highest " + std::to_string(v.highest));
            auto pick = [&random](std::uint32_t lo, std::uint32_t hi) {
                return std::uniform_int_distribution<std::uint32_t>(lo, hi)(random);
            };
            const std::uint32_t valueMask = v.type == FatType::fat12 ? 0xFFF : v.type == FatType::fat16 ? 0xFFFF : 0xFFFFFFFF;
            std::map<std::uint32_t, std::uint32_t> entries;
            for (std::uint32_t c = firstDataCluster; c <= v.highest;) {
                std::uint32_t end = std::min(v.highest, c + pick(shape.shortestRun, shape.longestRun) - 1);
                for (std::uint32_t e = c; e < end; ++e) entries[e] = e + 1;
                std::uint32_t last = markers[pick(0, std::size(markers) - 1)];
                if (pick(1, shape.strayEvery) == 1) last = pick(0, 3) == 0 ? pick(c, end) : pick(0, v.highest + 100);
                if (v.type == FatType::fat32 && pick(0, 7) == 0) last |= 0xF0000000;
                entries[end] = last & valueMask;
                c = end + 1 + (shape.gapEvery != 0 && pick(1, shape.gapEvery) == 1 ? pick(1, 200) : 0);
            }
            std::vector<std::uint8_t> table = tableOf(v.type, v.highest, entries);
            const std::size_t held = table.size() - fatOps(v.type).entryOffset(v.firstEntry);
            for (std::size_t bytes : {held, held - 5}) expectCountsOf(v.type, v.highest, table, v.firstEntry, bytes);
        }
    }
}

}  // namespace
}  // namespace stampel::fat
