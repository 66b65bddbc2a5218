// A volume is refused when the bytes that hold it (its partition, or the image after its
// offset) hold less than one of its sectors: no transfer on it could succeed, and the default
// choice goes on to the next partition.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/le.h"
#include "fat/partition_table.h"
#include "image/drive_table.h"
#include "support/files.h"
#include "support/image_open.h"
#include "tools/fat_image.h"

namespace stampel::host {
namespace {

namespace mbr = fat::mbr;
constexpr std::uint32_t secondStart = 32;  // 512-byte sectors

std::vector<std::uint8_t> volumeOf(std::uint16_t bytesPerSector) {
    test::FatGeometry g;
    g.bytesPerSector = bytesPerSector;
    g.rootEntries = 16;
    g.totalSectors = 8;
    return test::FatImage(g).bytes();
}

void putEntry(std::vector<std::uint8_t>& disk, unsigned index, std::uint32_t first, std::uint32_t count) {
    std::size_t at = mbr::firstEntry + index * mbr::entrySize;
    disk[at + mbr::type] = 0x01;
    store32(disk, at + mbr::firstSector, first);
    store32(disk, at + mbr::sectorCount, count);
}

// Partition 1: one 512-byte sector that begins a volume of 1024-byte sectors; partition 2 at
// sector 32: a whole volume of 512-byte sectors.
std::vector<std::uint8_t> diskImage() {
    std::vector<std::uint8_t> disk((secondStart + 8) * 512, 0);
    putEntry(disk, 0, 1, 1);
    putEntry(disk, 1, secondStart, 8);
    store16(disk, mbr::signature, 0xAA55);
    std::vector<std::uint8_t> large = volumeOf(1024);
    std::copy_n(large.begin(), 512, disk.begin() + 512);
    std::vector<std::uint8_t> small = volumeOf(512);
    std::copy(small.begin(), small.end(), disk.begin() + secondStart * 512);
    return disk;
}

TEST(ShortVolume, RefusedWhenNotOneOfItsSectorsFits) {
    test::TempDir dir;
    std::string disk = dir.file("disk.img");
    test::writeFile(disk, diskImage());
    std::vector<std::uint8_t> cut = volumeOf(1024);
    cut.resize(1000);
    std::string cutImage = dir.file("cut.img");
    test::writeFile(cutImage, cut);
    std::vector<std::uint8_t> shifted(512, 0);
    shifted.insert(shifted.end(), cut.begin(), cut.end());
    std::string shiftedImage = dir.file("shifted.img");
    test::writeFile(shiftedImage, shifted);
    const std::string notOneSector =
        "not a FAT12, FAT16 or FAT32 volume that can be read: 1024-byte sectors in 512 bytes (not one sector fits)";
    // Built field by field: g++ 12 at -O2 takes the strings of a braced DriveSpec in this table
    // for uninitialized (a false -Wmaybe-uninitialized).
    auto mapping = [](const std::string& image, DriveSpec::Where where, unsigned partition, std::uint64_t offset) {
        DriveSpec built;
        built.image = image;
        built.where = where;
        built.partition = partition;
        built.offset = offset;
        return built;
    };
    struct Case {
        const char* name;
        DriveSpec mapping;
        std::string outcome;
    } cases[] = {
        {"default choice skips the short partition", mapping(disk, DriveSpec::Where::automatic, 0, 0),
         "at " + std::to_string(secondStart * 512)},
        {"the short partition by number", mapping(disk, DriveSpec::Where::partition, 1, 0),
         "partition 1 (type 01h): " + notOneSector},
        {"the good partition by number", mapping(disk, DriveSpec::Where::partition, 2, 0),
         "at " + std::to_string(secondStart * 512)},
        {"an offset that leaves less than one sector", mapping(shiftedImage, DriveSpec::Where::offset, 0, 512),
         "not a FAT12, FAT16 or FAT32 volume that can be read: 1024-byte sectors in 1000 bytes (not one sector fits)"},
        {"a whole image shorter than its first sector", mapping(cutImage, DriveSpec::Where::automatic, 0, 0),
         "not a FAT12, FAT16 or FAT32 volume that can be read: 1024-byte sectors in 1000 bytes (not one sector fits)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::locatedVolume(c.mapping.image, c.mapping), c.outcome);
    }
}

}  // namespace
}  // namespace stampel::host
