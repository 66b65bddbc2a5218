#include <gtest/gtest.h>

#include "base/le.h"
#include "console/strings.h"
#include "support/scripted_machine.h"
#include "tools/fat_image.h"

namespace stampel {
namespace {

TEST(LittleEndian, LoadsAndStoresAtOddOffsets) {
    std::array<std::uint8_t, 8> b{};
    store16(b, 1, 0xBEEF);
    store32(b, 3, 0x01020304);
    EXPECT_EQ(b[1], 0xEF);
    EXPECT_EQ(b[2], 0xBE);
    EXPECT_EQ(load16(b, 1), 0xBEEF);
    EXPECT_EQ(load32(b, 3), 0x01020304u);
    EXPECT_EQ(b[3], 0x04);
}

TEST(FixtureImage, MountsInTheScriptedMachine) {
    test::FatImage img(test::floppy144());
    img.addFile(test::FatImage::root, "README.TXT", test::packedStamp(1998, 5, 12, 9, 30, 0));
    test::ScriptedMachine m;
    m.mapDrive('A', img.bytes());
    const std::uint8_t* block = m.driveParameterBlock(DriveNumber{1});
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[2] | (block[3] << 8), 512);
    EXPECT_TRUE(img.fat12());
}

}  // namespace
}  // namespace stampel
