// The FAT sectors that a volume holds from one read to the next: the program's lookups read
// them again and again, and each must still give the bytes on the image.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "image/image_source.h"
#include "image/volume.h"

namespace stampel::host {
namespace {

constexpr std::uint32_t sectorBytes = 512;
constexpr std::uint32_t firstRoot = 10;  // sectors 1 to 9 are the FATs

// An image in memory that counts the reads of each sector.
class CountingImage : public ImageSource {
public:
    CountingImage() : bytes(100 * sectorBytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i / sectorBytes + i);
    }
    IoStatus readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
        ++reads[static_cast<std::uint32_t>(offset / sectorBytes)];
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(), buffer.begin());
        return 0;
    }
    IoStatus writeAt(std::uint64_t offset, std::span<const std::uint8_t> buffer) override {
        std::copy(buffer.begin(), buffer.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        return 0;
    }
    std::uint64_t size() const override { return bytes.size(); }
    bool readOnly() const override { return false; }
    const std::string& path() const override { return name; }
    const std::string& canonicalPath() const override { return name; }
    bool sameFile(dev_t, ino_t) const override { return false; }
    bool isOpen() const override { return true; }
    int flushAndClose() override { return 0; }

    std::vector<std::uint8_t> bytes;
    mutable std::map<std::uint32_t, int> reads;
    std::string name = "memory";
};

struct Step {
    enum Kind { read, write } kind;
    std::uint32_t first;
    std::uint16_t count;
};

struct HeldFatCase {
    const char* name;
    std::vector<Step> steps;
    std::map<std::uint32_t, int> expectedReads;  // reads of the image, by first sector
};

class HeldFat : public testing::TestWithParam<HeldFatCase> {};

TEST_P(HeldFat, ReadsGiveTheImageBytesAndRepeatsAreNotReadAgain) {
    auto image = std::make_shared<CountingImage>();
    VolumeGeometry geometry;
    geometry.bytesPerSector = sectorBytes;
    geometry.totalSectors = 100;
    geometry.firstRootSector = firstRoot;
    Volume volume(image, 0, image->size(), geometry, 0);
    std::uint8_t fill = 0xA0;
    for (const Step& step : GetParam().steps) {
        std::vector<std::uint8_t> buffer(std::size_t{step.count} * sectorBytes);
        if (step.kind == Step::write) {
            std::fill(buffer.begin(), buffer.end(), fill++);
            ASSERT_TRUE(volume.write(step.first, step.count, buffer.data()).ok);
            continue;
        }
        ASSERT_TRUE(volume.read(step.first, step.count, buffer.data()).ok);
        auto at = image->bytes.begin() + std::ptrdiff_t{step.first} * sectorBytes;
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), at)) << "sector " << step.first;
    }
    EXPECT_EQ(image->reads, GetParam().expectedReads);
}

constexpr auto R = Step::read;
constexpr auto W = Step::write;

INSTANTIATE_TEST_SUITE_P(
    Volume, HeldFat,
    testing::Values(
        HeldFatCase{"SameFatSectorReadOnce", {{R, 3, 1}, {R, 3, 1}, {R, 3, 1}}, {{3, 1}}},
        HeldFatCase{"TwoSectorLookupHeldWhole", {{R, 3, 2}, {R, 3, 2}}, {{3, 1}}},
        HeldFatCase{"OtherCountReadAgain", {{R, 3, 1}, {R, 3, 2}, {R, 3, 1}}, {{3, 3}}},
        HeldFatCase{"OnlyTheLastReadHeld", {{R, 3, 1}, {R, 5, 1}, {R, 3, 1}}, {{3, 2}, {5, 1}}},
        HeldFatCase{"WriteOverItReadsAgain", {{R, 3, 2}, {W, 4, 1}, {R, 3, 2}}, {{3, 2}}},
        HeldFatCase{"WriteElsewhereKeepsIt", {{R, 3, 1}, {W, 20, 1}, {W, 4, 1}, {R, 3, 1}}, {{3, 1}}},
        HeldFatCase{"DirectorySectorsReadEachTime", {{R, 12, 1}, {R, 12, 1}}, {{12, 2}}},
        HeldFatCase{"WholeFatNotHeld", {{R, 1, 9}, {R, 1, 9}}, {{1, 2}}}),
    [](const testing::TestParamInfo<HeldFatCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stampel::host
