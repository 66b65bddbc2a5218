// The cluster-chain reader over a table in memory: every entry width, every way a chain ends,
// and a table that stops short of the volume's clusters; and the count of the entries that
// lead to each cluster.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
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

}  // namespace
}  // namespace stampel::fat
