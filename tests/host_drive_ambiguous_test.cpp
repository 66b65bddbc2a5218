// A volume whose cluster count sits on the FAT12/FAT16 border is refused rather than misread.
#include <gtest/gtest.h>

#include "image/drive_table.h"
#include "support/fat_image.h"
#include "support/host_image_tools.h"

namespace stampel::host {
namespace {

constexpr std::uint8_t driveC = 2;

test::FatGeometry withClusters(std::uint32_t clusters) {
    // 1 reserved sector, two 16-sector FATs, 14 root sectors, then one sector per cluster.
    test::FatGeometry g;
    g.sectorsPerFat = 16;
    g.totalSectors = 1 + 32 + 14 + clusters;
    return g;
}

TEST(BorderlineVolume, FourThousandEightyFiveClustersAreRefused) {
    struct Case { std::uint32_t clusters; bool opens; };
    const Case cases[] = {{4084, true}, {4085, false}, {4086, true}};
    for (const Case& c : cases) {
        test::TempDir dir;
        test::FatImage img(withClusters(c.clusters));
        ASSERT_EQ(img.clusterCount(), c.clusters);
        img.save(dir.file("v.img"));
        DriveTable table;
        table.map('C', DriveSpec{dir.file("v.img"), DriveSpec::Where::automatic, 0, 0});
        std::string refusal;
        const std::uint8_t* block = table.parameterBlock(driveC, 7, refusal);
        EXPECT_EQ(block != nullptr, c.opens) << c.clusters << ": " << refusal;
        if (!c.opens) {
            EXPECT_NE(refusal.find("4085 clusters"), std::string::npos) << refusal;
        }
    }
}

}  // namespace
}  // namespace stampel::host
