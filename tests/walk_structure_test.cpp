// How the walk moves through directory sectors and cluster chains: end markers, full
// directories, multi-cluster chains, broken chains, and the guards against trees that lead
// back into themselves.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/le.h"
#include "fat/entry.h"
#include "support/files.h"
#include "support/fsck.h"
#include "support/walk_run.h"
#include "tools/fat_image.h"

namespace stampel {
namespace {


using test::FatImage;
using test::packedStamp;

const test::Stamp oldStamp = packedStamp(1990, 6, 15, 8, 0, 0);
constexpr std::uint16_t noon = 12 << 11;

// Built piece by piece: g++ 12 warns falsely (-Wrestrict) on "F" + std::to_string(i) + ".TXT".
std::string fileName(int i) {
    std::string name = "F";
    name += std::to_string(i);
    name += ".TXT";
    return name;
}

bool stampIsNoon(const std::vector<std::uint8_t>& image, std::size_t entry) {
    return load16(image, entry + fat::entry::time) == noon;
}

TEST(WalkRoot, EmptyRootPrintsAndWritesNothing) {
    FatImage img(test::floppy144());
    test::WalkOutcome o = test::runWalk(img.bytes(), test::noonRequest("", "*.*", true));
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.both, "");
    ASSERT_EQ(o.transfers.size(), 1u);  // the first root sector, and its end marker
    EXPECT_EQ(o.transfers[0].firstSector, img.firstRootSector());
    EXPECT_EQ(o.image, img.bytes());
}

// Every root entry in use, no end marker: every root sector is scanned, each entry of a sector
// of any size is handled, and no sector at or past the first data sector is read.
TEST(WalkRoot, FullRootWithoutEndMarker) {
    struct Case {
        const char* name;
        test::FatGeometry geometry;
        std::uint16_t dosVersion;
    };
    auto floppy = [](std::uint16_t bps, std::uint16_t rootEntries) {
        test::FatGeometry g = test::floppy144();
        g.bytesPerSector = bps;
        g.rootEntries = rootEntries;
        g.totalSectors = 2880u * 512 / bps;
        return g;
    };
    auto fat16 = [](std::uint16_t bps) {
        test::FatGeometry g = test::smallFat16(bps, 1);
        g.rootEntries = static_cast<std::uint16_t>(bps / 32 * 2);
        return g;
    };
    const Case cases[] = {
        {"FAT12, 512 bytes, DOS 7.10", floppy(512, 32), 0x0A07},
        {"FAT12, 512 bytes, DOS 3.30", floppy(512, 32), 0x1E03},
        {"FAT12, 2048 bytes", floppy(2048, 128), 0x0A07},
        {"FAT12, 4096 bytes", floppy(4096, 256), 0x0A07},
        {"FAT16, 512 bytes", fat16(512), 0x0A07},
        {"FAT16, 4096 bytes", fat16(4096), 0x0A07},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FatImage img(c.geometry);
        std::vector<std::size_t> entries;
        for (int i = 0; i < c.geometry.rootEntries; ++i) entries.push_back(img.addFile(FatImage::root, fileName(i), oldStamp));
        test::WalkOutcome o = test::runWalk(img.bytes(), test::noonRequest(), c.dosVersion);
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(test::outputLines(o.out).size(), entries.size());
        EXPECT_EQ(o.con, "");
        std::vector<std::uint32_t> rootSectors;
        for (std::uint32_t s = img.firstRootSector(); s < img.firstDataSector(); ++s) rootSectors.push_back(s);
        EXPECT_EQ(test::readSectorsInOrder(o), rootSectors);
        EXPECT_EQ(test::writtenSectors(o), rootSectors);
        EXPECT_TRUE(test::onlyStampsDiffer(img.bytes(), o.image, entries));
        EXPECT_TRUE(std::all_of(entries.begin(), entries.end(), [&](std::size_t e) { return stampIsNoon(o.image, e); }));
        if (test::toolPresent("fsck.fat")) {
            auto [before, after] = test::fsckBeforeAndAfter(img.bytes(), o.image);
            EXPECT_TRUE(after.clean) << after.text;
            EXPECT_EQ(after.text, before.text);
        }
    }
}

// A change and then the end marker in the same sector: the sector is written once, and the
// entries behind the marker are not looked at, whatever they hold.
TEST(WalkRoot, EndMarkerAfterAChange) {
    FatImage img(test::floppy144());
    std::size_t first = img.addFile(FatImage::root, "A.TXT", oldStamp);
    img.addRawEntry(FatImage::root, std::vector<std::uint8_t>(32, 0));
    std::size_t behind = img.addFile(FatImage::root, "B.TXT", oldStamp);
    img.addFile(FatImage::root, "C.TXT", oldStamp);
    test::WalkOutcome o = test::runWalk(img.bytes(), test::noonRequest());
    EXPECT_EQ(o.out, "C:\\A.TXT         \r\n");
    EXPECT_EQ(test::readSectorsInOrder(o), std::vector<std::uint32_t>{img.firstRootSector()});
    EXPECT_EQ(test::writtenSectors(o), std::vector<std::uint32_t>{img.firstRootSector()});
    EXPECT_TRUE(stampIsNoon(o.image, first));
    EXPECT_FALSE(stampIsNoon(o.image, behind));
    EXPECT_TRUE(test::onlyStampsDiffer(img.bytes(), o.image, {first}));
}

// SUB spans three clusters that do not lie in order on the disk (OTHER was made in between).
struct ThreeClusters {
    FatImage img{test::floppy144()};
    FatImage::DirId sub = 0;
    std::vector<std::size_t> entries;  // of SUB, in order
    std::size_t after = 0;             // the root entry behind SUB
};

ThreeClusters threeClusterTree(int files) {
    ThreeClusters t;
    t.sub = t.img.addDirectory(FatImage::root, "SUB", oldStamp);
    t.img.addDirectory(FatImage::root, "OTHER", oldStamp);
    t.after = t.img.addFile(FatImage::root, "AFTER.TXT", oldStamp);
    for (int i = 0; i < files; ++i) t.entries.push_back(t.img.addFile(t.sub, fileName(i), oldStamp));
    return t;
}

std::vector<std::uint32_t> sectorsOfClusters(const FatImage& img, const std::vector<std::uint16_t>& clusters) {
    std::vector<std::uint32_t> s;
    for (std::uint16_t c : clusters) {
        for (std::uint32_t i = 0; i < img.geometry().sectorsPerCluster; ++i) s.push_back(img.firstSectorOfCluster(c) + i);
    }
    return s;
}

// The sectors of SUB's chain that were read, in order.
std::vector<std::uint32_t> subSectorsRead(const test::WalkOutcome& o, const FatImage& img, FatImage::DirId sub) {
    std::vector<std::uint32_t> all = sectorsOfClusters(img, img.clusters(sub));
    std::vector<std::uint32_t> read;
    for (std::uint32_t s : test::readSectorsInOrder(o)) {
        if (std::find(all.begin(), all.end(), s) != all.end()) read.push_back(s);
    }
    return read;
}

TEST(WalkSubdirectory, ThreeClustersInChainOrder) {
    // 16 entries a cluster: "." and ".." and 46 files fill all three, no end marker.
    ThreeClusters t = threeClusterTree(46);
    ASSERT_EQ(t.img.clusters(t.sub).size(), 3u);
    ASSERT_NE(t.img.clusters(t.sub)[1], t.img.clusters(t.sub)[0] + 1);
    test::WalkOutcome o = test::runWalk(t.img.bytes(), test::noonRequest("SUB\\", "F*.TXT"));
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.con, "");  // the end-of-chain marker ends the chain silently
    EXPECT_EQ(test::outputLines(o.out).size(), 46u);
    EXPECT_EQ(subSectorsRead(o, t.img, t.sub), sectorsOfClusters(t.img, t.img.clusters(t.sub)));
    EXPECT_TRUE(test::onlyStampsDiffer(t.img.bytes(), o.image, t.entries));
    EXPECT_TRUE(std::all_of(t.entries.begin(), t.entries.end(), [&](std::size_t e) { return stampIsNoon(o.image, e); }));
    if (test::toolPresent("fsck.fat")) {
        auto [before, after] = test::fsckBeforeAndAfter(t.img.bytes(), o.image);
        EXPECT_TRUE(after.clean) << after.text;
    }
}

TEST(WalkSubdirectory, StopsAtTheFirstEndMarkerWithoutAskingForMoreClusters) {
    ThreeClusters t = threeClusterTree(46);
    // An end marker in place of F5, in the first cluster: nothing after it counts.
    std::size_t marker = t.entries[5];
    std::fill_n(t.img.bytes().begin() + static_cast<std::ptrdiff_t>(marker), 32, std::uint8_t{0});
    test::WalkOutcome o = test::runWalk(t.img.bytes(), test::noonRequest("SUB\\", "F*.TXT"));
    EXPECT_EQ(test::outputLines(o.out).size(), 5u);
    const auto& chain = t.img.clusters(t.sub);
    EXPECT_EQ(subSectorsRead(o, t.img, t.sub), sectorsOfClusters(t.img, {chain[0]}));
    // Two reads, the root sector and the one sector of SUB: no FAT lookup.
    EXPECT_EQ(test::readSectorsInOrder(o).size(), 2u);
    EXPECT_EQ(test::writtenSectors(o), (std::vector<std::uint32_t>{t.img.firstSectorOfCluster(chain[0])}));
}

// A chain that ends on a marker other than end of chain: the report, the changes made so far
// kept (the last scanned sector written), and the walk goes on with the parent's next entry.
TEST(WalkSubdirectory, MarkersMidChain) {
    struct Case {
        const char* name;
        std::uint16_t marker;  // FAT entry of SUB's second cluster
        const char* report;
    };
    ThreeClusters probe = threeClusterTree(46);
    const Case cases[] = {
        {"bad", 0xFF7, "Next cluster marked as Bad"},
        {"free", 0x000, "Next cluster marked as Unused"},
        {"reserved", 0xFF0, "Next cluster marked as Reserved"},
        {"no cluster of the drive", static_cast<std::uint16_t>(probe.img.highestCluster() + 1), "Next cluster number invalid"},
        {"cluster 1", 0x001, "Next cluster number invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThreeClusters t = threeClusterTree(46);
        const auto& chain = t.img.clusters(t.sub);
        t.img.setFatEntry(chain[1], c.marker);
        test::WalkOutcome o = test::runWalk(t.img.bytes(), test::noonRequest("", "*.TXT", true));
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(o.con, "\r\n" + std::string(c.report) + " - end of directory reached\r\n");
        // "." and ".." and 30 files in the first two clusters; then AFTER.TXT at the root.
        std::vector<std::string> lines = test::outputLines(o.out);
        ASSERT_EQ(lines.size(), 31u);
        EXPECT_EQ(lines.back(), "C:\\AFTER.TXT     ");
        EXPECT_EQ(subSectorsRead(o, t.img, t.sub), sectorsOfClusters(t.img, {chain[0], chain[1]}));
        std::vector<std::size_t> changed(t.entries.begin(), t.entries.begin() + 30);
        changed.push_back(t.after);
        EXPECT_TRUE(test::onlyStampsDiffer(t.img.bytes(), o.image, changed));
        EXPECT_TRUE(std::all_of(changed.begin(), changed.end(), [&](std::size_t e) { return stampIsNoon(o.image, e); }));
        // The last sector of the second cluster, scanned before the lookup, is written.
        auto written = test::writtenSectors(o);
        EXPECT_NE(std::find(written.begin(), written.end(), t.img.firstSectorOfCluster(chain[1])), written.end());
    }
}

// A directory entry whose first cluster is no data cluster is not entered; the walk goes on.
TEST(WalkGuards, InvalidFirstClusterIsNotEntered) {
    FatImage probe(test::floppy144());
    const std::uint16_t cases[] = {0, 1, static_cast<std::uint16_t>(probe.highestCluster() + 1), 0xFFFF};
    for (std::uint16_t cluster : cases) {
        for (bool asComponent : {false, true}) {
            SCOPED_TRACE(std::to_string(cluster) + (asComponent ? " as component" : " under /s"));
            FatImage img(test::floppy144());
            img.addFile(FatImage::root, "BROKEN", oldStamp, 0x10, cluster);
            auto good = img.addDirectory(FatImage::root, "GOOD", oldStamp);
            std::size_t inside = img.addFile(good, "X.TXT", oldStamp);
            test::WalkRequest r = asComponent ? test::noonRequest("*\\", "X.TXT") : test::noonRequest("", "X.TXT", true);
            test::WalkOutcome o = test::runWalk(img.bytes(), r);
            EXPECT_EQ(o.exitCode, 0);
            EXPECT_EQ(o.con, "\r\nFirst cluster of C:\\BROKEN is invalid - directory not entered\r\n");
            EXPECT_EQ(o.out, "C:\\GOOD\\X.TXT         \r\n");
            EXPECT_TRUE(test::onlyStampsDiffer(img.bytes(), o.image, {inside}));
            for (std::uint32_t s : test::readSectorsInOrder(o)) {
                EXPECT_TRUE(s < img.firstSectorOfCluster(2) || s == img.firstSectorOfCluster(img.firstCluster(good)) ||
                            s < img.firstRootSector())
                    << s;
            }
        }
    }
}

// A directory entry that names the directory being walked or one around it is not entered.
TEST(WalkGuards, EntryLeadingBackIsNotEntered) {
    FatImage img(test::floppy144());
    auto a = img.addDirectory(FatImage::root, "A", oldStamp);
    auto b = img.addDirectory(a, "B", oldStamp);
    img.addFile(b, "SELF", oldStamp, 0x10, img.firstCluster(b));
    img.addFile(b, "UP", oldStamp, 0x10, img.firstCluster(a));
    std::size_t x = img.addFile(b, "X.TXT", oldStamp);
    std::size_t after = img.addFile(FatImage::root, "Z.TXT", oldStamp);
    test::WalkOutcome o = test::runWalk(img.bytes(), test::noonRequest("", "*.TXT", true));
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.con,
              "\r\nDirectory C:\\A\\B\\SELF leads back to an enclosing directory - not entered\r\n"
              "\r\nDirectory C:\\A\\B\\UP leads back to an enclosing directory - not entered\r\n");
    EXPECT_EQ(o.out, "C:\\A\\B\\X.TXT         \r\nC:\\Z.TXT         \r\n");
    EXPECT_TRUE(test::onlyStampsDiffer(img.bytes(), o.image, {x, after}));
}

// A path component that leads back is refused the same way.
TEST(WalkGuards, ComponentLeadingBackIsNotEntered) {
    FatImage img(test::floppy144());
    auto a = img.addDirectory(FatImage::root, "A", oldStamp);
    img.addFile(a, "AGAIN", oldStamp, 0x10, img.firstCluster(a));
    test::WalkOutcome o = test::runWalk(img.bytes(), test::noonRequest("A\\AGAIN\\", "*.*"));
    EXPECT_EQ(o.con, "\r\nDirectory C:\\A\\AGAIN leads back to an enclosing directory - not entered\r\n");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.image, img.bytes());
}

// A chain that comes back to one of its own clusters ends before that cluster is read again.
TEST(WalkGuards, ChainLoopingBackEndsTheDirectory) {
    struct Case {
        const char* name;
        std::size_t loopFrom;  // index in SUB's chain whose FAT entry goes back
        std::size_t loopTo;
        std::size_t clustersRead;
    };
    const Case cases[] = {
        {"third cluster back to the first", 2, 0, 3},
        {"second cluster back to itself", 1, 1, 2},
        {"first cluster back to itself", 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThreeClusters t = threeClusterTree(46);
        const auto& chain = t.img.clusters(t.sub);
        t.img.setFatEntry(chain[c.loopFrom], chain[c.loopTo]);
        test::WalkOutcome o = test::runWalk(t.img.bytes(), test::noonRequest("", "*.TXT", true));
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(o.con, "\r\nCluster chain loops back on itself - end of directory reached\r\n");
        std::vector<std::uint16_t> read(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(c.clustersRead));
        EXPECT_EQ(subSectorsRead(o, t.img, t.sub), sectorsOfClusters(t.img, read));
        EXPECT_EQ(test::outputLines(o.out).back(), "C:\\AFTER.TXT     ");
        EXPECT_TRUE(test::onlyStampBytesDiffer(t.img.bytes(), o.image));
    }
}

// Nested directories one inside the other: 100 levels below the root are walked, 101 stop the
// run with a stack overflow (run-time error 202) before anything is written.
TEST(WalkGuards, DepthBudget) {
    for (int levels : {100, 101}) {
        SCOPED_TRACE(levels);
        FatImage img(test::floppy144());
        FatImage::DirId dir = FatImage::root;
        for (int i = 0; i < levels; ++i) dir = img.addDirectory(dir, "D", oldStamp);
        std::size_t deepest = img.addFile(dir, "X.TXT", oldStamp);
        test::WalkOutcome o = test::runWalk(img.bytes(), test::noonRequest("", "X.TXT", true));
        if (levels == 100) {
            EXPECT_EQ(o.exitCode, 0);
            EXPECT_TRUE(stampIsNoon(o.image, deepest));
            EXPECT_TRUE(test::onlyStampsDiffer(img.bytes(), o.image, {deepest}));
        } else {
            EXPECT_EQ(o.exitCode, 202);
            EXPECT_TRUE(test::writtenSectors(o).empty());
            EXPECT_EQ(o.image, img.bytes());
        }
    }
}

}  // namespace
}  // namespace stampel

namespace stampel {
namespace {

// What a cluster holds that an entry wrongly names as a directory.
enum class Content { fileData, otherDirectorysStart, ownDirectoryStart };

// Writes into cluster the first sector of what content says: entries that look like files
// (so that a walk that enters shows by changing them), behind "." and ".." where asked.
void fillCluster(FatImage& img, std::uint16_t cluster, Content content, std::uint16_t otherCluster) {
    std::size_t at = std::size_t{img.firstSectorOfCluster(cluster)} * img.geometry().bytesPerSector;
    std::vector<std::uint8_t>& b = img.bytes();
    auto put = [&](std::size_t slot, std::string_view name, std::uint8_t attribute, std::uint16_t first) {
        std::size_t e = at + slot * 32;
        std::copy(name.begin(), name.end(), b.begin() + static_cast<std::ptrdiff_t>(e));
        b[e + fat::entry::attribute] = attribute;
        store16(b, e + fat::entry::time, oldStamp.time);
        store16(b, e + fat::entry::date, oldStamp.date);
        store16(b, e + fat::entry::firstCluster, first);
    };
    std::size_t slot = 0;
    if (content != Content::fileData) {
        put(slot++, ".          ", 0x10, content == Content::ownDirectoryStart ? cluster : otherCluster);
        put(slot++, "..         ", 0x10, 0);
    }
    for (int i = 0; i < 4; ++i) put(slot++, test::entryName("FAKE" + std::to_string(i) + ".TXT"), 0x20, 0);
}

// An entry that names as a directory what is none (a file's data, a copy of another directory's
// start, a cluster that an entry with a label's attribute names) is not entered: one report, and
// the walk goes on. Only the stamps of the real entries change.
TEST(WalkGuards, OnlyWhatIsADirectoryIsEntered) {
    struct Case {
        const char* name;
        std::uint8_t attribute;
        Content content;
        std::string report;
    };
    const Case cases[] = {
        {"a file's data", 0x10, Content::fileData,
         "\r\nDirectory C:\\INTO does not begin with its \".\" and \"..\" entries - not entered\r\n"},
        {"another directory's start", 0x10, Content::otherDirectorysStart,
         "\r\nDirectory C:\\INTO does not begin with its \".\" and \"..\" entries - not entered\r\n"},
        {"attribute 18h", 0x18, Content::ownDirectoryStart,
         "\r\nAttribute of C:\\INTO is not a directory's - not entered\r\n"},
        {"attribute 1Fh", 0x1F, Content::ownDirectoryStart,
         "\r\nAttribute of C:\\INTO is not a directory's - not entered\r\n"},
    };
    for (const Case& c : cases) {
        for (bool asComponent : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (asComponent ? ", as component" : ", under /s"));
            FatImage img(test::floppy144());
            auto sub = img.addDirectory(FatImage::root, "SUB", oldStamp);
            std::uint16_t data = img.allocateCluster();
            std::vector<std::size_t> real = {img.addFile(FatImage::root, "DATA.BIN", oldStamp, 0x20, data, 512)};
            fillCluster(img, data, c.content, img.firstCluster(sub));
            img.addFile(FatImage::root, "INTO", oldStamp, c.attribute, data);
            real.push_back(img.addFile(sub, "X.TXT", oldStamp));
            test::WalkRequest r = asComponent ? test::noonRequest("*\\", "*.TXT") : test::noonRequest("", "*.TXT", true);
            test::WalkOutcome o = test::runWalk(img.bytes(), r);
            EXPECT_EQ(o.exitCode, 0);
            EXPECT_EQ(o.con, c.report);
            EXPECT_EQ(o.out, "C:\\SUB\\X.TXT         \r\n");
            EXPECT_TRUE(test::onlyStampsDiffer(img.bytes(), o.image, {real[1]}));
            EXPECT_TRUE(stampIsNoon(o.image, real[1]));
        }
    }
}

// Directories that share clusters (every entry of a level naming the next level) are each
// walked once: every further way in is reported, so the walk stays as long as the tree is big.
TEST(WalkGuards, EachDirectoryIsEnteredOncePerRun) {
    FatImage img(test::floppy144());
    auto x = img.addDirectory(FatImage::root, "A1", oldStamp);
    img.addFile(FatImage::root, "A2", oldStamp, 0x10, img.firstCluster(x));
    img.addFile(FatImage::root, "A3", oldStamp, 0x10, img.firstCluster(x));
    auto y = img.addDirectory(x, "B1", oldStamp);
    img.addFile(x, "B2", oldStamp, 0x10, img.firstCluster(y));
    img.addFile(x, "B3", oldStamp, 0x10, img.firstCluster(y));
    std::size_t leaf = img.addFile(y, "F.TXT", oldStamp);
    for (bool asComponent : {false, true}) {
        SCOPED_TRACE(asComponent ? "as components" : "under /s");
        test::WalkRequest r = asComponent ? test::noonRequest("A?\\B?\\", "F.TXT") : test::noonRequest("", "F.TXT", true);
        test::WalkOutcome o = test::runWalk(img.bytes(), r);
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(o.out, "C:\\A1\\B1\\F.TXT         \r\n");
        const std::string again = " is reached by another path already walked - not entered\r\n";
        EXPECT_EQ(o.con, "\r\nDirectory C:\\A1\\B2" + again + "\r\nDirectory C:\\A1\\B3" + again +
                             "\r\nDirectory C:\\A2" + again + "\r\nDirectory C:\\A3" + again);
        std::vector<std::uint32_t> reads = test::readSectorsInOrder(o);
        EXPECT_EQ(std::count(reads.begin(), reads.end(), img.firstSectorOfCluster(img.firstCluster(y))), 1);
        EXPECT_TRUE(test::onlyStampsDiffer(img.bytes(), o.image, {leaf}));
        EXPECT_TRUE(stampIsNoon(o.image, leaf));
    }
}

}  // namespace
}  // namespace stampel
