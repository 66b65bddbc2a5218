// Hard-disk volumes formatted by mkfs.fat: FAT12 and FAT16 from a few megabytes to 2 GB (sparse
// files), logical sectors of 512 to 4096 bytes, clusters of 1 to 64 sectors. Each gets the
// mtools tree and one checked run through the real binary. Clusters of 128 sectors (64 KB,
// volumes up to 4 GB) are beyond what DOS formats but within what the fields hold.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "image/boot_sector.h"
#include "support/interop_run.h"

namespace stampel {
namespace {

using test::TempDir;
using test::shellIn;
using test::shellQuote;

struct VolumeCase {
    const char* name;
    int fatBits;
    int sectorSize;
    int sectorsPerCluster;  // 0: mkfs.fat chooses
    long kilobytes;
};

const VolumeCase volumeCases[] = {
    {"Fat12_4MB", 12, 512, 0, 4096},
    {"Fat12_64MB_32KClusters", 12, 512, 64, 65536},
    {"Fat16_24MB", 16, 512, 0, 24576},
    {"Fat16_32MB", 16, 512, 0, 32768},
    {"Fat16_128MB", 16, 512, 0, 131072},
    {"Fat16_512MB", 16, 512, 0, 524288},
    {"Fat16_2GB", 16, 512, 0, 2096128},
    {"Fat12_Sector1024", 12, 1024, 0, 4096},
    {"Fat12_Sector2048", 12, 2048, 0, 8192},
    {"Fat12_Sector4096", 12, 4096, 0, 16384},
    {"Fat16_Sector1024", 16, 1024, 0, 16384},
    {"Fat16_Sector2048", 16, 2048, 0, 65536},
    {"Fat16_Sector4096", 16, 4096, 0, 131072},
    {"Fat16_Sector2048_64KClusters", 16, 2048, 32, 524288},
    {"Fat16_Sector4096_64KClusters", 16, 4096, 16, 524288},
    {"Fat16_Cluster1", 16, 512, 1, 4096},
    {"Fat16_Cluster2", 16, 512, 2, 8192},
    {"Fat16_Cluster4", 16, 512, 4, 16384},
    {"Fat16_Cluster8", 16, 512, 8, 32768},
    {"Fat16_Cluster16", 16, 512, 16, 65536},
    {"Fat16_Cluster32", 16, 512, 32, 131072},
    {"Fat16_Cluster64", 16, 512, 64, 262144},
    {"Fat16_4GB_Cluster128", 16, 512, 128, 4190000},
    {"Fat12_Cluster1", 12, 512, 1, 1024},
    {"Fat12_Cluster16", 12, 512, 16, 16384},
};

void PrintTo(const VolumeCase& c, std::ostream* os) { *os << c.name; }

class InteropVolume : public testing::TestWithParam<VolumeCase> {};

TEST_P(InteropVolume, ChecksOut) {
    if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    const VolumeCase& c = GetParam();
    TempDir scratch;
    test::VolumeUnderTest v;
    v.image = scratch.file("volume.img");
    std::string mkfs = "mkfs.fat -F " + std::to_string(c.fatBits) + " -S " + std::to_string(c.sectorSize) +
                       (c.sectorsPerCluster != 0 ? " -s " + std::to_string(c.sectorsPerCluster) : "") +
                       " -n HARDDISK -C " + shellQuote(v.image) + " " + std::to_string(c.kilobytes) + " >/dev/null; ";
    test::ProcessResult made = shellIn(scratch.path(), mkfs + test::treeScript(v.image, 12));
    ASSERT_EQ(made.exitCode, 0) << made.err;

    // The geometry asked for is the one made.
    host::VolumeGeometry g;
    std::string reason;
    ASSERT_TRUE(host::decodeBootSector(test::readFilePrefix(v.image, 4096), g, reason)) << reason;
    EXPECT_EQ(g.fatType == fat::FatType::fat12, c.fatBits == 12);
    EXPECT_EQ(g.bytesPerSector, c.sectorSize);
    if (c.sectorsPerCluster != 0) {
        EXPECT_EQ(g.sectorsPerCluster, c.sectorsPerCluster);
    }
    ASSERT_EQ(test::fsckFindings(v.image), "");

    test::checkedRun(v, scratch);
}

// A FAT12 volume of 64-sector clusters reaches past sector 65535, beyond the classic form's
// sector number: a file of 40 MB in front puts every directory of the tree there.
TEST(InteropFarSectors, Fat12DirectoriesPastSector65535AreWalkedWhole) {
    if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    TempDir scratch;
    test::VolumeUnderTest v;
    v.image = scratch.file("volume.img");
    std::string script = "mkfs.fat -F 12 -S 512 -s 64 -n HARDDISK -C " + shellQuote(v.image) + " 65536 >/dev/null; " +
                         "head -c 40M /dev/zero > filler; mcopy -i " + shellQuote(v.image) + " filler ::/FILLER.BIN; ";
    test::ProcessResult made = shellIn(scratch.path(), script + test::treeScript(v.image, 12));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    host::VolumeGeometry g;
    std::string reason;
    ASSERT_TRUE(host::decodeBootSector(test::readFilePrefix(v.image, 4096), g, reason)) << reason;
    ASSERT_EQ(g.fatType, fat::FatType::fat12);
    // The filler's 1,280 clusters come first; the tree's start at sector 81,920 or later.
    ASSERT_GT(g.firstDataSector + 1280u * 64, 65535u);
    ASSERT_EQ(test::fsckFindings(v.image), "");
    EXPECT_GE(test::checkedRun(v, scratch), 40u);
}

INSTANTIATE_TEST_SUITE_P(Geometries, InteropVolume, testing::ValuesIn(volumeCases),
                         [](const testing::TestParamInfo<VolumeCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace stampel
