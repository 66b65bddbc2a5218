// The walk and the FAT lookups on a FAT32 volume made by mkfs.fat and filled by mtools, run in
// process on the scripted machine: how the drive is reached, the 28-bit entries and their
// markers, the root directory as a chain, first clusters above 16 bits, and damaged volumes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/le.h"
#include "disk/drive_info.h"
#include "disk/fat.h"
#include "fat/entry.h"
#include "image/boot_sector.h"
#include "machine/dpb.h"
#include "machine/exit_codes.h"
#include "support/files.h"
#include "support/fsck.h"
#include "support/walk_run.h"

namespace stampel {
namespace {

using test::ScriptedMachine;

// 33 MB, 512-byte clusters: the root spans several clusters (20 long-named files), WORK holds
// long-named files over several clusters, SUB one file.
class Fat32Volume : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!test::toolPresent("mkfs.fat") || !test::toolPresent("mcopy")) return;
        test::TempDir dir;
        std::string img = "'" + dir.path() + "/v.img'";
        std::string s = "set -e; cd '" + dir.path() + "'; export MTOOLS_SKIP_CHECK=1; ";
        s += "mkfs.fat -F 32 -s 1 -n FAT32VOL -C " + img + " 33792 >/dev/null 2>&1; echo x > f.txt; ";
        s += "mkdir r w; for i in $(seq 1 20); do cp f.txt \"r/root file number $i.txt\"; "
             "cp f.txt \"w/work file number $i.txt\"; done; ";
        s += "mmd -i " + img + " ::/WORK ::/SUB; mcopy -i " + img + " r/* ::/; ";
        s += "mcopy -i " + img + " w/* ::/WORK/; mcopy -i " + img + " f.txt ::/SUB/F.TXT; ";
        s += "mcopy -i " + img + " f.txt ::/ROOTFILE.TXT; ";
        auto built = test::shell(s);
        ASSERT_TRUE(built.first) << built.second;
        image() = test::readFile(dir.path() + "/v.img");
        std::string reason;
        ASSERT_TRUE(host::decodeBootSector(image(), geometry(), reason)) << reason;
    }
    void SetUp() override {
        if (image().empty()) GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    static std::vector<std::uint8_t>& image() {
        static std::vector<std::uint8_t> bytes;
        return bytes;
    }
    static host::VolumeGeometry& geometry() {
        static host::VolumeGeometry g;
        return g;
    }
    static std::uint32_t highest() { return geometry().clusterCount + 1; }

    static std::size_t fatEntryAt(unsigned copy, std::uint32_t cluster) {
        const host::VolumeGeometry& g = geometry();
        return (std::size_t{g.reservedSectors} + std::size_t{copy} * g.sectorsPerFat) * g.bytesPerSector +
               std::size_t{cluster} * 4;
    }
    static std::uint32_t fatEntry(const std::vector<std::uint8_t>& img, std::uint32_t cluster) {
        return load32(img, fatEntryAt(0, cluster)) & 0x0FFFFFFF;
    }
    static void setFatEntry(std::vector<std::uint8_t>& img, std::uint32_t cluster, std::uint32_t value,
                            unsigned copies = 2) {
        for (unsigned copy = 0; copy < copies; ++copy) store32(img, fatEntryAt(copy, cluster), value);
    }
    static std::size_t clusterOffset(std::uint32_t cluster) {
        const host::VolumeGeometry& g = geometry();
        return (std::size_t{g.firstDataSector} + std::size_t{cluster - 2} * g.sectorsPerCluster) * g.bytesPerSector;
    }
    // The byte offset of the short entry named name (11 bytes) in the directory at cluster.
    static std::size_t entryIn(const std::vector<std::uint8_t>& img, std::uint32_t cluster, const char* name) {
        std::size_t clusterBytes = std::size_t{geometry().sectorsPerCluster} * geometry().bytesPerSector;
        for (int guard = 0; cluster >= 2 && cluster <= highest() && guard < 1000; ++guard) {
            for (std::size_t at = clusterOffset(cluster); at < clusterOffset(cluster) + clusterBytes; at += 32) {
                if (std::equal(name, name + 11, img.begin() + static_cast<std::ptrdiff_t>(at))) return at;
            }
            cluster = fatEntry(img, cluster);
        }
        ADD_FAILURE() << "no entry " << name;
        return 0;
    }
    static std::uint32_t clusterOf(const std::vector<std::uint8_t>& img, std::size_t entry) {
        return (std::uint32_t{load16(img, entry + fat::entry::firstClusterHigh)} << 16) |
               load16(img, entry + fat::entry::firstCluster);
    }
};

test::WalkRequest everything(std::function<void(ScriptedMachine&)> prepare = {}) {
    test::WalkRequest r;
    r.flags.recurse = 1;
    r.dateSpec = DateSpec{1999, 1, 2, 3, 4, 6, {}};
    r.prepare = std::move(prepare);
    return r;
}

std::size_t countOf(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// The classic call fails, the extended one describes the drive, and every sector moves through
// the extended request: reads with mode 0, writes marked as directory data. Only stamp bytes
// change.
TEST_F(Fat32Volume, ReachedThroughTheExtendedCalls) {
    test::WalkOutcome o = test::runWalk(image(), everything());
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.con, "");
    EXPECT_EQ(o.extendedCalls, std::vector<std::uint8_t>{3});
    ASSERT_FALSE(o.transfers.empty());
    for (const test::TransferRecord& t : o.transfers) {
        EXPECT_TRUE(t.extendedForm);
        EXPECT_EQ(t.drive, 2);
        EXPECT_EQ(t.mode, t.write ? extendedio::write | extendedio::directoryData : extendedio::read);
        EXPECT_GE(t.firstSector, t.write ? geometry().firstDataSector : geometry().reservedSectors);
    }
    EXPECT_TRUE(test::onlyStampBytesDiffer(image(), o.image));
    // The label and 21 files at the root, WORK and SUB; ".", ".." and 20 files in WORK; ".",
    // ".." and F.TXT in SUB.
    std::vector<std::string> lines = test::outputLines(o.out);
    EXPECT_EQ(lines.size(), 1u + 21u + 2u + 22u + 3u) << o.out;
    EXPECT_EQ(countOf(o.out, "C:\\WORK\\"), 22u);
    EXPECT_EQ(countOf(o.out, "C:\\SUB\\"), 3u);
}

TEST_F(Fat32Volume, DosBefore710DoesNotReachIt) {
    for (std::uint16_t version : {0x0007, 0x1606, 0x0A06}) {  // 7.00, 6.22, 6.10
        SCOPED_TRACE(version);
        test::WalkOutcome o = test::runWalk(image(), everything(), version);
        EXPECT_EQ(o.exitCode, exitcode::refused);
        EXPECT_EQ(o.con, "Invalid or network drive C:\r\n");
        EXPECT_TRUE(o.transfers.empty());
    }
}

struct Lookup {
    bool result = false;
    std::uint32_t cluster = 0;
    std::string con;
    std::vector<test::TransferRecord> transfers;
};

Lookup lookUp(const std::vector<std::uint8_t>& img, std::uint32_t cluster,
              std::function<void(ScriptedMachine&)> prepare = {}) {
    ScriptedMachine m;
    m.mapDrive('C', img);
    if (prepare) prepare(m);
    Lookup l;
    l.cluster = cluster;
    test::runBody(m, [&] {
        openDrive('C');
        l.result = nextCluster(l.cluster);
    });
    l.con = m.con;
    l.transfers = m.transfers;
    return l;
}

// The entry of cluster n is the 32-bit word at n x 4; its top 4 bits are no part of it.
TEST_F(Fat32Volume, EntriesAndMarkers) {
    const std::uint32_t cluster = 1000;  // past the volume's used clusters
    struct Case {
        const char* name;
        std::uint32_t stored;
        bool result;
        std::uint32_t cluster;
        const char* report;
    } cases[] = {
        {"next", 0x00000003, true, 3, ""},
        {"next, reserved bits set", 0xF0000003, true, 3, ""},
        {"highest", highest(), true, highest(), ""},
        {"free", 0x00000000, false, 0, "Next cluster marked as Unused"},
        {"free, reserved bits set", 0x50000000, false, 0, "Next cluster marked as Unused"},
        {"reserved first", 0x0FFFFFF0, false, 0x0FFFFFF0, "Next cluster marked as Reserved"},
        {"reserved last", 0x0FFFFFF6, false, 0x0FFFFFF6, "Next cluster marked as Reserved"},
        {"bad", 0x0FFFFFF7, false, 0x0FFFFFF7, "Next cluster marked as Bad"},
        {"bad, reserved bits set", 0xAFFFFFF7, false, 0x0FFFFFF7, "Next cluster marked as Bad"},
        {"end first", 0x0FFFFFF8, false, 0x0FFFFFF8, ""},
        {"end, all bits", 0xFFFFFFFF, false, 0x0FFFFFFF, ""},
        {"one", 0x00000001, false, 1, "Next cluster number invalid"},
        {"past the highest", highest() + 1, false, highest() + 1, "Next cluster number invalid"},
        {"a FAT16 end marker is a cluster", 0x0000FFFF, true, 0xFFFF, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> img = image();
        setFatEntry(img, cluster, c.stored);
        Lookup l = lookUp(img, cluster);
        EXPECT_EQ(l.result, c.result);
        EXPECT_EQ(l.cluster, c.cluster);
        EXPECT_EQ(l.con, *c.report == '\0' ? "" : "\r\n" + std::string(c.report) + " - end of directory reached\r\n");
        ASSERT_EQ(l.transfers.size(), 1u);
        EXPECT_EQ(l.transfers[0].firstSector, geometry().reservedSectors + cluster * 4 / 512);
        EXPECT_EQ(l.transfers[0].count, 1);
        EXPECT_TRUE(l.transfers[0].extendedForm);
    }
}

TEST_F(Fat32Volume, ClusterAboveTheHighestIsNotLookedUp) {
    Lookup l = lookUp(image(), highest() + 1);
    EXPECT_FALSE(l.result);
    EXPECT_EQ(l.cluster, highest() + 1);
    EXPECT_EQ(l.con, "\r\nNext cluster number invalid - end of directory reached\r\n");
    EXPECT_TRUE(l.transfers.empty());
}

// With mirroring off the active FAT is read, and only it; with mirroring on the first, whatever
// the active number says.
TEST_F(Fat32Volume, TheFatInUse) {
    const std::uint32_t cluster = 1000;
    std::vector<std::uint8_t> img = image();
    store32(img, fatEntryAt(0, cluster), 0x0FFFFFF7);
    store32(img, fatEntryAt(1, cluster), 0x00000005);
    struct Case {
        std::uint16_t flags;
        bool result;
        unsigned copyRead;
    } cases[] = {{0x0000, false, 0}, {0x0001, false, 0}, {0x0080, false, 0}, {0x0081, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Lookup l = lookUp(img, cluster, [&](ScriptedMachine& m) {
            store16(std::span(m.extendedBlock('C')).subspan(extdpb::blockStart), extdpb::fatFlags, c.flags);
        });
        EXPECT_EQ(l.result, c.result);
        ASSERT_EQ(l.transfers.size(), 1u);
        EXPECT_EQ(l.transfers[0].firstSector, fatEntryAt(c.copyRead, cluster) / 512);
    }
}

void patchExtended(ScriptedMachine& m, std::size_t field, std::uint32_t value) {
    store32(std::span(m.extendedBlock('C')).subspan(extdpb::blockStart), field, value);
}

// A root cluster that is no data cluster of the drive: the root is not walked, nothing is read.
TEST_F(Fat32Volume, RootClusterOutsideTheDrive) {
    for (std::uint32_t root : {0u, 1u, highest() + 1, 0xFFFFFFFFu}) {
        SCOPED_TRACE(root);
        test::WalkOutcome o = test::runWalk(image(), everything([&](ScriptedMachine& m) {
            patchExtended(m, extdpb::rootCluster, root);
        }));
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(o.con, "\r\nFirst cluster of C:\\ is invalid - directory not entered\r\n");
        EXPECT_TRUE(o.transfers.empty());
        EXPECT_EQ(o.out, "");
    }
}

// The root chain, walked like a subdirectory's: a loop, a bad marker and reserved top bits.
TEST_F(Fat32Volume, RootChainDamage) {
    const std::uint32_t root = geometry().rootCluster;
    const std::uint32_t second = fatEntry(image(), root);
    ASSERT_GE(second, 3u);
    struct Case {
        const char* name;
        std::uint32_t cluster;
        std::uint32_t value;
        const char* con;
        bool wholeRoot;
    } cases[] = {
        {"loop to the first cluster", second, root,
         "\r\nCluster chain loops back on itself - end of directory reached\r\n", false},
        {"loop to itself", root, root, "\r\nCluster chain loops back on itself - end of directory reached\r\n", false},
        {"bad", root, 0x0FFFFFF7, "\r\nNext cluster marked as Bad - end of directory reached\r\n", false},
        {"reserved top bits", root, 0xF0000000 | second, "", true},
    };
    test::WalkOutcome intact = test::runWalk(image(), everything());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> img = image();
        setFatEntry(img, c.cluster, c.value);
        test::WalkOutcome o = test::runWalk(img, everything());
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(o.con, c.con);
        EXPECT_TRUE(test::onlyStampBytesDiffer(img, o.image));
        for (std::uint32_t s : test::writtenSectors(o)) EXPECT_GE(s, geometry().firstDataSector);
        if (c.wholeRoot) {
            EXPECT_EQ(o.out, intact.out);
        } else {
            EXPECT_LT(o.out.size(), intact.out.size());
            EXPECT_GT(o.out.size(), 0u);
        }
    }
}

// WORK's chain run on from its first cluster into ROOTFILE.TXT's: the file's cluster, found
// by its entry's two words, is neither read as WORK's entries nor written.
TEST_F(Fat32Volume, ADirectoryChainIntoAFileStopsBeforeIt) {
    std::vector<std::uint8_t> img = image();
    std::uint32_t root = geometry().rootCluster;
    std::uint32_t work = clusterOf(img, entryIn(img, root, "WORK       "));
    std::uint32_t file = clusterOf(img, entryIn(img, root, "ROOTFILETXT"));
    ASSERT_GE(fatEntry(img, work), 2u);  // WORK spans more than one cluster
    setFatEntry(img, work, file);
    std::size_t bytes = std::size_t{geometry().sectorsPerCluster} * geometry().bytesPerSector;
    auto fileBytes = [&](const std::vector<std::uint8_t>& b) {
        auto at = b.begin() + static_cast<std::ptrdiff_t>(clusterOffset(file));
        return std::vector<std::uint8_t>(at, at + static_cast<std::ptrdiff_t>(bytes));
    };
    test::WalkOutcome o = test::runWalk(img, everything());
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.con, "\r\nNext cluster belongs to another chain - end of directory reached\r\n");
    EXPECT_EQ(fileBytes(o.image), fileBytes(img));
    EXPECT_TRUE(test::onlyStampBytesDiffer(img, o.image));
    std::uint32_t fileSector = geometry().firstDataSector + (file - 2) * geometry().sectorsPerCluster;
    for (std::uint32_t s : test::readSectorsInOrder(o)) EXPECT_NE(s, fileSector);
}

// A file's chain run on into the root cluster: whose the cluster is cannot be told, so the root
// is neither read as entries nor written, and the run ends after its report; the preview says
// the same. The root's own chain looping back to its first cluster is no other chain (above).
TEST_F(Fat32Volume, AChainIntoTheRootClusterLeavesTheRoot) {
    std::vector<std::uint8_t> img = image();
    std::uint32_t root = geometry().rootCluster;
    std::uint32_t file = clusterOf(img, entryIn(img, root, "ROOTFILETXT"));
    setFatEntry(img, file, root);
    for (bool preview : {false, true}) {
        SCOPED_TRACE(preview ? "preview" : "writing run");
        test::WalkRequest request = everything();
        request.flags.writesEnabled = !preview;
        test::WalkOutcome o = test::runWalk(img, request);
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(o.con, "\r\nDirectory C:\\ shares its first cluster with another chain - not entered\r\n");
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.image, img);
        std::uint32_t rootSector = geometry().firstDataSector + (root - 2) * geometry().sectorsPerCluster;
        for (std::uint32_t s : test::readSectorsInOrder(o)) EXPECT_NE(s, rootSector);
    }
}

// A directory entry that leads back to the root cluster is not entered.
TEST_F(Fat32Volume, EntryThatLeadsBackToTheRoot) {
    std::vector<std::uint8_t> img = image();
    std::size_t sub = entryIn(img, geometry().rootCluster, "SUB        ");
    std::size_t file = entryIn(img, clusterOf(img, sub), "F       TXT");
    img[file + fat::entry::attribute] = 0x10;
    store16(img, file + fat::entry::firstClusterHigh, 0);
    store16(img, file + fat::entry::firstCluster, static_cast<std::uint16_t>(geometry().rootCluster));
    test::WalkOutcome o = test::runWalk(img, everything());
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.con, "\r\nDirectory C:\\SUB\\F.TXT leads back to an enclosing directory - not entered\r\n");
}

// A subdirectory past cluster 65535: its first cluster is the high word at 20 over the low word
// at 26, and the directory is walked there. fsck.fat agrees that the moved volume is sound.
TEST_F(Fat32Volume, FirstClusterAboveSixteenBits) {
    std::vector<std::uint8_t> img = image();
    const std::uint32_t target = 66000;
    ASSERT_LE(target, highest());
    ASSERT_EQ(fatEntry(img, target), 0u);
    std::size_t sub = entryIn(img, geometry().rootCluster, "SUB        ");
    std::uint32_t old = clusterOf(img, sub);
    std::size_t clusterBytes = std::size_t{geometry().sectorsPerCluster} * geometry().bytesPerSector;
    std::copy_n(img.begin() + static_cast<std::ptrdiff_t>(clusterOffset(old)), clusterBytes,
                img.begin() + static_cast<std::ptrdiff_t>(clusterOffset(target)));
    std::fill_n(img.begin() + static_cast<std::ptrdiff_t>(clusterOffset(old)), clusterBytes, 0);
    setFatEntry(img, target, fatEntry(img, old));
    setFatEntry(img, old, 0);
    for (std::size_t entry : {sub, clusterOffset(target)}) {  // SUB and its "." entry
        store16(img, entry + fat::entry::firstClusterHigh, static_cast<std::uint16_t>(target >> 16));
        store16(img, entry + fat::entry::firstCluster, static_cast<std::uint16_t>(target & 0xFFFF));
    }
    test::TempDir dir;
    const std::string path = dir.path() + "/moved.img";
    test::writeFile(path, img);
    ASSERT_TRUE(test::fsckReport(path).clean) << test::fsckReport(path).text;

    test::WalkOutcome o = test::runWalk(img, everything());
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.con, "");
    EXPECT_EQ(countOf(o.out, "C:\\SUB\\"), 3u) << o.out;
    std::size_t file = entryIn(o.image, target, "F       TXT");
    EXPECT_EQ(load16(o.image, file + fat::entry::date), (19 << 9) | (1 << 5) | 2);
    EXPECT_TRUE(test::onlyStampBytesDiffer(img, o.image));
    test::writeFile(path, o.image);
    EXPECT_TRUE(test::fsckReport(path).clean) << test::fsckReport(path).text;
}

// Figures of the extended block that the image cannot hold: the transfer fails with its texts
// and the run ends; what was written before is stamp bytes of directory sectors only.
TEST_F(Fat32Volume, ExtendedBlockBeyondTheImage) {
    const std::string notFound = "Sector not found\r\nBad sector: requested sector not on disk\r\n";
    const std::uint32_t farFat = 0x00F00000;
    struct Case {
        const char* name;
        std::function<void(ScriptedMachine&)> patch;
        std::string con;
    } cases[] = {
        {"data area past the end", [](ScriptedMachine& m) { patchExtended(m, extdpb::firstDataSector, 0x00F00000); },
         notFound + "Error reading root directory\r\n"},
        {"root cluster past the image",
         [](ScriptedMachine& m) {
             patchExtended(m, extdpb::highestCluster, 0x0FFFFFF5);
             patchExtended(m, extdpb::rootCluster, 0x0FFFFF00);
         },
         notFound + "Error reading root directory\r\n"},
        {"active FAT past the end",
         [&](ScriptedMachine& m) {
             patchExtended(m, extdpb::sectorsPerFat, farFat);
             store16(std::span(m.extendedBlock('C')).subspan(extdpb::blockStart), extdpb::fatFlags, 0x0081);
         },
         notFound + "Error reading File Allocation Table (FAT) sector " +
             std::to_string(geometry().reservedSectors + farFat + geometry().rootCluster * 4 / 512) + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WalkOutcome o = test::runWalk(image(), everything(c.patch));
        EXPECT_EQ(o.exitCode, exitcode::diskFailure);
        EXPECT_EQ(o.con, c.con);
        EXPECT_TRUE(test::onlyStampBytesDiffer(image(), o.image));
        for (std::uint32_t s : test::writtenSectors(o)) EXPECT_GE(s, geometry().firstDataSector);
    }
}

}  // namespace
}  // namespace stampel
