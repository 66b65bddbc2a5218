// The clusters the volume's entries name as their first, found by the one pass over every
// directory: wherever in a directory's chain the entry lies (its first sectors, the rest of its
// first cluster, its last cluster), below a subdirectory met there, and what a directory read
// that fails part way still finds; what no live entry names stays unnamed.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fat/cluster_ties.h"
#include "fat/directory_reader.h"
#include "support/memory_source.h"
#include "tools/fat_image.h"

namespace stampel::fat {
namespace {

using test::FatImage;

const test::Stamp stamp = test::packedStamp(1990, 6, 15, 8, 0, 0);

// A FAT16 volume of four sectors a cluster (64 entries): BIG holds "." and "..", then files
// that run into its third cluster; each marked file names a cluster of its own.
struct Volume {
    FatImage img{test::smallFat16(512, 4)};
    FatImage::DirId big = 0;

    std::uint16_t namedFile(FatImage::DirId dir, const std::string& name) {
        std::uint16_t c = img.allocateCluster();
        img.addFile(dir, name, stamp, 0x20, c, 1);
        return c;
    }
    void plainFiles(FatImage::DirId dir, int count, const std::string& prefix) {
        for (int i = 0; i < count; ++i) img.addFile(dir, prefix + std::to_string(i) + ".TXT", stamp);
    }
};

bool named(const std::vector<std::uint8_t>& bytes, std::uint32_t cluster, DirectoryReader::Reads way,
           std::uint32_t failingSector = 0xFFFFFFFF) {
    test::MemorySectorSource source(bytes, 512);
    source.failingSector = failingSector;
    Volume layoutOnly;
    DirectoryReader reader(source, layoutOnly.img.layout(), way);
    ClusterTies ties(reader);
    return ties.named(cluster);
}

TEST(ClusterTiesNames, EveryClusterOfADirectoryChainIsRead) {
    Volume v;
    v.big = v.img.addDirectory(FatImage::root, "BIG", stamp);
    std::uint16_t inHead = v.namedFile(v.big, "HEAD.BIN");          // entry 2, first sector
    v.plainFiles(v.big, 40, "A");                                     // on past the first two sectors
    std::uint16_t pastHead = v.namedFile(v.big, "PAST.BIN");        // entry 43, third sector
    v.plainFiles(v.big, 90, "B");                                     // into the third cluster
    std::uint16_t inLast = v.namedFile(v.big, "LAST.BIN");
    FatImage::DirId sub = v.img.addDirectory(v.big, "SUB", stamp);
    std::uint16_t belowSub = v.namedFile(sub, "DEEP.BIN");
    std::uint16_t unnamed = v.img.allocateCluster();
    ASSERT_EQ(v.img.clusters(v.big).size(), 3u);

    for (DirectoryReader::Reads way : {DirectoryReader::Reads::bySector, DirectoryReader::Reads::byCluster}) {
        for (std::uint16_t c : {inHead, pastHead, inLast, v.img.firstCluster(sub), belowSub}) {
            EXPECT_TRUE(named(v.img.bytes(), c, way)) << "cluster " << c;
        }
        EXPECT_FALSE(named(v.img.bytes(), unnamed, way));
        // A directory's own clusters after its first are named by no entry.
        EXPECT_FALSE(named(v.img.bytes(), v.img.clusters(v.big)[2], way));
    }
}

TEST(ClusterTiesNames, WhatAFailedReadLeavesStillCounts) {
    Volume v;
    v.big = v.img.addDirectory(FatImage::root, "BIG", stamp);
    std::uint16_t first = v.namedFile(v.big, "FIRST.BIN");  // in the directory's first sector
    v.plainFiles(v.big, 20, "A");
    std::uint16_t second = v.namedFile(v.big, "SECOND.BIN");  // in its second sector
    std::uint32_t secondSector = v.img.layout().firstSectorOf(v.img.firstCluster(v.big)) + 1;
    // A sector at a time, as the host reads: the entries before the failing sector count.
    EXPECT_TRUE(named(v.img.bytes(), first, DirectoryReader::Reads::bySector, secondSector));
    EXPECT_FALSE(named(v.img.bytes(), second, DirectoryReader::Reads::bySector, secondSector));
    EXPECT_TRUE(named(v.img.bytes(), second, DirectoryReader::Reads::bySector));
}

// Directories that lie side by side have their first sectors read in one transfer; when it
// fails, each is read on its own, and what lies before the failing sector still counts.
TEST(ClusterTiesNames, NeighbouringDirectoriesShareATransfer) {
    Volume v;
    std::vector<FatImage::DirId> dirs;
    for (const char* name : {"A", "B", "C"}) dirs.push_back(v.img.addDirectory(FatImage::root, name, stamp));
    std::vector<std::uint16_t> files;
    for (FatImage::DirId dir : dirs) files.push_back(v.namedFile(dir, "F.BIN"));
    std::uint32_t secondOfB = v.img.layout().firstSectorOf(v.img.firstCluster(dirs[1])) + 1;
    for (std::uint32_t failing : {0xFFFFFFFFu, secondOfB}) {
        SCOPED_TRACE(failing);
        test::MemorySectorSource source(v.img.bytes(), 512);
        source.failingSector = failing;
        DirectoryReader reader(source, v.img.layout(), DirectoryReader::Reads::bySector);
        ClusterTies ties(reader);
        for (std::uint16_t c : files) EXPECT_TRUE(ties.named(c)) << "cluster " << c;
        // The FAT, the root's first sector, and the three directories' first sectors at once.
        if (failing == 0xFFFFFFFFu) {
            EXPECT_EQ(source.reads, 3);
        }
    }
}

TEST(ClusterTiesNames, NoDirectoryNoName) {
    // Deleted entries, long-name slots, "." and ".." name nothing; nor does a cluster taken for
    // a subdirectory whose first entry is no "." naming it.
    Volume v;
    FatImage::DirId dir = v.img.addDirectory(FatImage::root, "DIR", stamp);
    std::uint16_t deleted = v.namedFile(dir, "GONE.TXT");
    v.img.addFile(dir, "LIVE.TXT", stamp);
    std::uint16_t dirCluster = v.img.firstCluster(dir);
    std::size_t goneAt = std::size_t{v.img.layout().firstSectorOf(dirCluster)} * 512 + 2 * 32;
    v.img.bytes()[goneAt] = 0xE5;
    FatImage::DirId fake = v.img.addDirectory(FatImage::root, "FAKE", stamp);
    std::uint16_t inFake = v.namedFile(fake, "IN.BIN");
    std::size_t fakeDot = std::size_t{v.img.layout().firstSectorOf(v.img.firstCluster(fake))} * 512;
    v.img.bytes()[fakeDot] = 'X';
    EXPECT_FALSE(named(v.img.bytes(), deleted, DirectoryReader::Reads::bySector));
    EXPECT_FALSE(named(v.img.bytes(), inFake, DirectoryReader::Reads::bySector));
    EXPECT_TRUE(named(v.img.bytes(), v.img.firstCluster(fake), DirectoryReader::Reads::bySector));
    EXPECT_FALSE(named(v.img.bytes(), 0, DirectoryReader::Reads::bySector));
}

}  // namespace
}  // namespace stampel::fat
