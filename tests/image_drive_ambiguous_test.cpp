// A volume of exactly 4085 clusters is FAT12 by the count of clusters, as DOS takes it, unless
// its boot sector says that its maker wrote 16-bit entries (extended signature 29h and the type
// "FAT16   "): that one is refused rather than misread. Checked on fixture images and on images
// that mkfs.fat made.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/le.h"
#include "image/drive_table.h"
#include "machine/dpb.h"
#include "support/files.h"
#include "support/interop_run.h"
#include "tools/fat_image.h"

namespace stampel::host {
namespace {

constexpr std::uint8_t driveC = 2;
constexpr std::size_t extendedSignatureAt = 38;
constexpr std::size_t typeAt = 54;
constexpr std::size_t totalSectors16At = 19;

test::FatGeometry withClusters(std::uint32_t clusters) {
    // 1 reserved sector, two 16-sector FATs, 14 root sectors, then one sector per cluster.
    test::FatGeometry g;
    g.sectorsPerFat = 16;
    g.totalSectors = 1 + 32 + 14 + clusters;
    return g;
}

void setType(std::vector<std::uint8_t>& image, std::uint8_t signature, const char* type) {
    image[extendedSignatureAt] = signature;
    std::copy_n(type, 8, image.begin() + typeAt);
}

struct Opened {
    bool ok = false;
    std::uint16_t highestCluster = 0;
    std::string refusal;
};

Opened openImage(const std::string& path) {
    DriveTable table;
    table.map('C', DriveSpec{path, DriveSpec::Where::automatic, 0, 0});
    Opened o;
    const std::uint8_t* block = table.parameterBlock(driveC, 7, o.refusal);
    o.ok = block != nullptr;
    if (o.ok) o.highestCluster = load16(std::span(block, dpb::size), dpb::highestCluster);
    return o;
}

const char* const refusedFor4085 = "4085 clusters is FAT12 to DOS but FAT16 to the tool that made it";

TEST(BorderlineVolume, OnlyAFormatterThatSaysFat16MakesFourThousandEightyFiveClustersRefused) {
    struct Case {
        const char* name;
        std::uint32_t clusters;
        std::uint8_t signature;
        const char* type;
        bool opens;
    };
    const Case cases[] = {
        {"4084 clusters said to be FAT16", 4084, 0x29, "FAT16   ", true},
        {"4085 clusters said to be FAT16", 4085, 0x29, "FAT16   ", false},
        {"4085 clusters said to be FAT12", 4085, 0x29, "FAT12   ", true},
        {"4085 clusters of the type FAT", 4085, 0x29, "FAT     ", true},
        {"4085 clusters, FAT16 without the extended signature", 4085, 0x00, "FAT16   ", true},
        {"4085 clusters, FAT16 behind the older signature 28h", 4085, 0x28, "FAT16   ", true},
        {"4086 clusters said to be FAT16 are FAT12 all the same", 4086, 0x29, "FAT16   ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::FatImage img(withClusters(c.clusters));
        ASSERT_EQ(img.clusterCount(), c.clusters);
        setType(img.bytes(), c.signature, c.type);
        img.save(dir.file("v.img"));
        Opened o = openImage(dir.file("v.img"));
        EXPECT_EQ(o.ok, c.opens) << o.refusal;
        if (o.ok) {
            // The program takes the FAT as 12-bit up to a highest cluster of 4086.
            EXPECT_EQ(o.highestCluster, c.clusters + 1);
        } else {
            EXPECT_NE(o.refusal.find(refusedFor4085), std::string::npos) << o.refusal;
        }
    }
}

// ---- On images that mkfs.fat made ----

using test::TempDir;
using test::shellIn;
using test::shellQuote;

// mkfs.fat refuses 4085 and 4086 clusters, so each volume is made with the count next to it
// and its total-sectors field then moved to exactly 4085 clusters (the file grown or cut to
// match); the FAT it wrote has room for either count.
std::vector<std::uint8_t> madeWith4085Clusters(const TempDir& scratch, const std::string& image,
                                               int fatBits, int kilobytes, int sectorsToAdd) {
    test::ProcessResult made = shellIn(scratch.path(), "mkfs.fat -F " + std::to_string(fatBits) +
                                                           " -g 1/1 -a -s 1 -r 512 -R 1 -C " + shellQuote(image) + " " +
                                                           std::to_string(kilobytes) + " >/dev/null");
    EXPECT_EQ(made.exitCode, 0) << made.err;
    std::vector<std::uint8_t> bytes = test::readFile(image);
    std::span<std::uint8_t> boot(bytes.data(), 512);
    std::uint16_t total = static_cast<std::uint16_t>(load16(boot, totalSectors16At) + sectorsToAdd);
    store16(boot, totalSectors16At, total);
    bytes.resize(std::size_t{total} * 512);
    test::writeFile(image, bytes);
    return bytes;
}

TEST(BorderlineVolume, Fat16FromMkfsWithFourThousandEightyFiveClustersIsRefusedUntouched) {
    if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    TempDir scratch;
    const std::string image = scratch.file("fat16.img");
    // 4087 clusters, two sectors fewer.
    std::vector<std::uint8_t> made = madeWith4085Clusters(scratch, image, 16, 2076, -2);
    ASSERT_EQ(std::string(made.begin() + typeAt, made.begin() + typeAt + 8), "FAT16   ");
    test::ProcessResult r = test::runStampel({"--drive", "C=" + image, "--", "/s", "t=12:00", "C:\\*.*"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(refusedFor4085), std::string::npos) << r.err;
    EXPECT_EQ(test::readFile(image), made);
}

TEST(BorderlineVolume, Fat16FromMkfsWithoutTheExtendedSignatureOpensAsFat12) {
    if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
    TempDir scratch;
    const std::string image = scratch.file("fat16.img");
    std::vector<std::uint8_t> made = madeWith4085Clusters(scratch, image, 16, 2076, -2);
    made[extendedSignatureAt] = 0;
    test::writeFile(image, made);
    Opened o = openImage(image);
    ASSERT_TRUE(o.ok) << o.refusal;
    EXPECT_EQ(o.highestCluster, 4086);
}

TEST(BorderlineVolume, Fat12FromMkfsWithFourThousandEightyFiveClustersIsWalked) {
    if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    TempDir scratch;
    test::VolumeUnderTest v;
    v.image = scratch.file("fat12.img");
    // 4083 clusters, two sectors more; mtools then fills it, reading the FAT as 12-bit too.
    madeWith4085Clusters(scratch, v.image, 12, 2070, 2);
    test::ProcessResult tree = shellIn(scratch.path(), test::treeScript(v.image, 6));
    ASSERT_EQ(tree.exitCode, 0) << tree.err;
    const std::vector<std::uint8_t> before = test::readFile(v.image);
    ASSERT_EQ(std::string(before.begin() + typeAt, before.begin() + typeAt + 8), "FAT12   ");
    Opened o = openImage(v.image);
    ASSERT_TRUE(o.ok) << o.refusal;
    EXPECT_EQ(o.highestCluster, 4086);

    // fsck.fat reads 4085 clusters as FAT16, as Linux does, so mdir and the byte compare check
    // the run here.
    std::vector<std::string> args{"/s"};
    args.insert(args.end(), test::newStampParts().begin(), test::newStampParts().end());
    args.push_back(v.target);
    test::ProcessResult r = test::runOn(v, args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<test::EntryLine> lines = test::entryLines(r.out);
    std::size_t changed = static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [](const test::EntryLine& e) { return e.changed; }));
    EXPECT_GT(changed, 10u) << r.out;
    test::ImageDiff diff = test::compareImages(before, test::readFile(v.image));
    EXPECT_TRUE(diff.foreignBytes.empty()) << "byte " << diff.foreignBytes.front();
    EXPECT_EQ(diff.changedSlots.size(), changed);
    for (const std::string& p : test::stampsNotReadBack(lines, v.image, test::newStampShown())) {
        ADD_FAILURE() << p;
    }
}

}  // namespace
}  // namespace stampel::host
