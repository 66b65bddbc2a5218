// The demo floppy that stampel-mkdemo writes: a clean FAT12 volume (fsck.fat finds nothing),
// laid out as the image builder promises.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/boot_sector.h"
#include "support/files.h"

namespace stampel {
namespace {

class DemoImage : public ::testing::Test {
protected:
    void SetUp() override {
        image = scratch.file("floppy.img");
        ASSERT_EQ(std::system((std::string(STAMPEL_MKDEMO_BINARY) + " '" + image + "'").c_str()), 0);
    }
    test::TempDir scratch;
    std::string image;
};

TEST_F(DemoImage, IsACleanFat12Floppy) {
    std::vector<std::uint8_t> bytes = test::readFile(image);
    ASSERT_EQ(bytes.size(), 1474560u);
    host::VolumeGeometry g;
    std::string reason;
    ASSERT_TRUE(host::decodeBootSector(bytes, g, reason)) << reason;
    EXPECT_EQ(g.fatType, fat::FatType::fat12);
    if (std::system("command -v fsck.fat >/dev/null") != 0) GTEST_SKIP() << "fsck.fat not installed";
    EXPECT_EQ(std::system(("fsck.fat -n '" + image + "' >/dev/null").c_str()), 0);
}

// The main job of demo.sh, as it runs it: afterwards stampel-ls shows every entry, the volume
// label and "." and ".." included, at 2000-01-01 12:00:00, and fsck.fat still finds nothing.
TEST_F(DemoImage, TheDemoJobSetsEveryStamp) {
    std::string job = std::string(STAMPEL_BINARY) + " --drive A='" + image +
                      "' --date-format ymd -- /s d=2000-01-01 t=12:00 'A:\\*.*' >/dev/null 2>&1";
    ASSERT_EQ(std::system(job.c_str()), 0);
    std::string listing = scratch.file("after.txt");
    ASSERT_EQ(std::system((std::string(STAMPEL_LS_BINARY) + " -r '" + image + "' > '" + listing + "'").c_str()), 0);
    std::ifstream in(listing);
    std::string line;
    int entries = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line.rfind("Directory ", 0) == 0 || line.rfind("Volume ", 0) == 0) continue;
        ++entries;
        EXPECT_EQ(line.substr(0, 19), "2000-01-01 12:00:00") << line;
    }
    EXPECT_EQ(entries, 17);
    if (std::system("command -v fsck.fat >/dev/null") == 0) {
        EXPECT_EQ(std::system(("fsck.fat -n '" + image + "' >/dev/null").c_str()), 0);
    }
}

TEST(DemoTool, RefusesAMissingOrExtraArgument) {
    std::string tool = STAMPEL_MKDEMO_BINARY;
    EXPECT_NE(std::system((tool + " 2>/dev/null").c_str()), 0);
    EXPECT_NE(std::system((tool + " a b 2>/dev/null").c_str()), 0);
    EXPECT_NE(std::system((tool + " /nonexistent-dir/x.img 2>/dev/null").c_str()), 0);
}

}  // namespace
}  // namespace stampel
