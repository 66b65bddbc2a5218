// A directory chain that runs into another chain (a cross-linked volume, which fsck.fat calls
// "share clusters"): the shared cluster is never read as entries and never written, wherever
// the entry of the other chain lives, and the walk reports it and goes on; a directory whose
// first cluster another chain runs into is not entered. The preview reports exactly what the
// writing run does.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/walk_run.h"
#include "walk/cluster_set.h"
#include "tools/fat_image.h"

namespace stampel {
namespace {

using test::FatImage;

const test::Stamp oldStamp = test::packedStamp(1990, 6, 15, 8, 0, 0);
constexpr const char* chainReport = "\r\nNext cluster belongs to another chain - end of directory reached\r\n";
constexpr const char* dir2Shared = "\r\nDirectory C:\\DIR2 shares its first cluster with another chain - not entered\r\n";

// DIR (two clusters, 20 files) and DIR2 (two clusters) below the root, and BLOB.BIN, whose two
// clusters hold bytes that read as entries a run would stamp.
struct CrossLinked {
    FatImage img{test::floppy144()};
    FatImage::DirId dir = 0, dir2 = 0;
    std::uint16_t blob[2] = {0, 0};

    CrossLinked() {
        dir = img.addDirectory(FatImage::root, "DIR", oldStamp, 2);
        for (int i = 0; i < 20; ++i) img.addFile(dir, "F" + std::to_string(i) + ".TXT", oldStamp);
        dir2 = img.addDirectory(FatImage::root, "DIR2", oldStamp, 2);
        img.addFile(dir2, "G.TXT", oldStamp);
        blob[0] = img.allocateCluster();
        blob[1] = img.allocateCluster();
        img.setFatEntry(blob[0], blob[1]);
        for (std::uint16_t c : blob) fill(c, 0x41);
        img.addFile(FatImage::root, "BLOB.BIN", oldStamp, 0x20, blob[0], 1024);
    }
    void fill(std::uint16_t cluster, std::uint8_t value) {
        std::size_t at = std::size_t{img.firstSectorOfCluster(cluster)} * 512;
        std::fill_n(img.bytes().begin() + static_cast<std::ptrdiff_t>(at), 512, value);
    }
    std::vector<std::uint8_t> clusterBytes(const std::vector<std::uint8_t>& bytes, std::uint16_t cluster) const {
        auto at = bytes.begin() + static_cast<std::ptrdiff_t>(std::size_t{img.firstSectorOfCluster(cluster)} * 512);
        return std::vector<std::uint8_t>(at, at + 512);
    }
};

test::WalkRequest noon(std::string path, bool recurse, bool preview) {
    test::WalkRequest r = test::noonRequest(std::move(path), "*.*", recurse);
    r.flags.writesEnabled = !preview;
    return r;
}

bool readsCluster(const test::WalkOutcome& o, const FatImage& img, std::uint16_t cluster) {
    std::vector<std::uint32_t> read = test::readSectorsInOrder(o);
    return std::find(read.begin(), read.end(), img.firstSectorOfCluster(cluster)) != read.end();
}

TEST(SharedClusters, ADirectoryChainNeverReachesIntoAnotherChain) {
    struct Case {
        const char* name;
        std::function<void(CrossLinked&)> damage;
        std::function<std::uint16_t(const CrossLinked&)> shared;  // the cluster no walk may read
        std::string path;
        bool recurse;
        std::string con;
        bool writes = true;  // anything of the tree is left to stamp
    };
    const Case cases[] = {
        {"into a file's first cluster",
         [](CrossLinked& x) { x.img.setFatEntry(x.img.clusters(x.dir)[0], x.blob[0]); },
         [](const CrossLinked& x) { return x.blob[0]; }, "", true, chainReport},
        {"into the middle of a file's chain",
         [](CrossLinked& x) { x.img.setFatEntry(x.img.clusters(x.dir)[0], x.blob[1]); },
         [](const CrossLinked& x) { return x.blob[1]; }, "", true, chainReport},
        // DIR stops before the cluster that both chains reach (DIR2 ends in its first).
        {"into another directory's second cluster",
         [](CrossLinked& x) { x.img.setFatEntry(x.img.clusters(x.dir)[0], x.img.clusters(x.dir2)[1]); },
         [](const CrossLinked& x) { return x.img.clusters(x.dir2)[1]; }, "", true, chainReport},
        // Neither reads DIR2's first cluster: DIR stops before it, and DIR2, whose first cluster
        // another chain reaches, is not entered.
        {"into another directory's first cluster",
         [](CrossLinked& x) { x.img.setFatEntry(x.img.clusters(x.dir)[0], x.img.clusters(x.dir2)[0]); },
         [](const CrossLinked& x) { return x.img.clusters(x.dir2)[0]; }, "", true,
         std::string(chainReport) + dir2Shared},
        {"a file's chain into a directory's first cluster",
         [](CrossLinked& x) { x.img.setFatEntry(x.blob[1], x.img.clusters(x.dir2)[0]); },
         [](const CrossLinked& x) { return x.img.clusters(x.dir2)[0]; }, "", true, dir2Shared},
        {"a file's chain into the target directory's first cluster",
         [](CrossLinked& x) { x.img.setFatEntry(x.blob[1], x.img.clusters(x.dir2)[0]); },
         [](const CrossLinked& x) { return x.img.clusters(x.dir2)[0]; }, "DIR2\\", false, dir2Shared, false},
        // A chain of its own that loops back to its first cluster is no other chain: the
        // directory is walked (and ends before the loop).
        {"a directory's own loop back to its first cluster",
         [](CrossLinked& x) { x.img.setFatEntry(x.img.clusters(x.dir2)[1], x.img.clusters(x.dir2)[0]); },
         [](const CrossLinked& x) { return x.blob[0]; }, "", true, ""},
        // The file's entry lies outside the walk's target: the whole volume counts.
        {"the file's entry outside the target",
         [](CrossLinked& x) { x.img.setFatEntry(x.img.clusters(x.dir)[0], x.blob[0]); },
         [](const CrossLinked& x) { return x.blob[0]; }, "DIR\\", false, chainReport},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CrossLinked x;
        c.damage(x);
        const std::vector<std::uint8_t> before = x.img.bytes();
        std::uint16_t shared = c.shared(x);
        test::WalkOutcome written = test::runWalk(before, noon(c.path, c.recurse, false));
        test::WalkOutcome previewed = test::runWalk(before, noon(c.path, c.recurse, true));
        EXPECT_EQ(written.exitCode, 0);
        EXPECT_EQ(written.con, c.con);
        EXPECT_FALSE(readsCluster(written, x.img, shared));
        EXPECT_EQ(x.clusterBytes(written.image, shared), x.clusterBytes(before, shared));
        EXPECT_EQ(x.clusterBytes(written.image, x.blob[0]), x.clusterBytes(before, x.blob[0]));
        EXPECT_EQ(x.clusterBytes(written.image, x.blob[1]), x.clusterBytes(before, x.blob[1]));
        EXPECT_TRUE(test::onlyStampBytesDiffer(before, written.image));
        EXPECT_EQ(written.image != before, c.writes);  // the rest of the tree is walked
        // The preview reports the same, and writes nothing.
        EXPECT_EQ(previewed.out, written.out);
        EXPECT_EQ(previewed.con, written.con);
        EXPECT_EQ(previewed.image, before);
    }
}

// The set of clusters a chain has passed through (and of the directories entered) keeps its
// pages apart: the first one used, the others in a map, the last one used at hand. A cluster
// seen before is known again on every one of them, whatever page came between.
TEST(ClusterSetPages, AClusterSeenBeforeIsKnownOnEveryPage) {
    ClusterSet set(3 * 4096 + 100);
    const std::vector<std::uint32_t> firstVisits = {5000, 5001, 2, 9000, 4095, 4096, 12388, 8191};
    for (std::uint32_t cluster : firstVisits) EXPECT_TRUE(set.insert(cluster)) << cluster;
    for (std::uint32_t cluster : {5000u, 2u, 12388u, 5001u, 4096u, 9000u, 8191u, 4095u}) {
        EXPECT_FALSE(set.insert(cluster)) << cluster;
    }
    EXPECT_TRUE(set.insert(3)) << "a neighbour on the page of 2 is new";
    EXPECT_TRUE(set.insert(12387)) << "a neighbour on the last page is new";
}

}  // namespace
}  // namespace stampel
