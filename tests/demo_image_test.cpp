// The demo floppy that stampel-mkdemo writes: a clean FAT12 volume (fsck.fat finds nothing),
// laid out as the image builder promises.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/boot_sector.h"

namespace stampel {
namespace {

class DemoImage : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/stampel-demo-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        image = dir + "/floppy.img";
        ASSERT_EQ(std::system((std::string(STAMPEL_MKDEMO_BINARY) + " '" + image + "'").c_str()), 0);
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string dir, image;
};

TEST_F(DemoImage, IsACleanFat12Floppy) {
    std::ifstream in(image, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), 1474560u);
    host::VolumeGeometry g;
    std::string reason;
    ASSERT_TRUE(host::decodeBootSector(bytes, g, reason)) << reason;
    EXPECT_TRUE(g.fat12);
    if (std::system("command -v fsck.fat >/dev/null") != 0) GTEST_SKIP() << "fsck.fat not installed";
    EXPECT_EQ(std::system(("fsck.fat -n '" + image + "' >/dev/null").c_str()), 0);
}

TEST(DemoTool, RefusesAMissingOrExtraArgument) {
    std::string tool = STAMPEL_MKDEMO_BINARY;
    EXPECT_NE(std::system((tool + " 2>/dev/null").c_str()), 0);
    EXPECT_NE(std::system((tool + " a b 2>/dev/null").c_str()), 0);
    EXPECT_NE(std::system((tool + " /nonexistent-dir/x.img 2>/dev/null").c_str()), 0);
}

}  // namespace
}  // namespace stampel
