// Which volume a mapping opens, the parameter block built for it, and why one is refused.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <regex>

#include "base/le.h"
#include "fat/partition_table.h"
#include "image/drive_table.h"
#include "machine/dpb.h"
#include "support/files.h"
#include "tools/fat_image.h"

namespace stampel::host {
namespace {

using test::TempDir;
using test::runCommand;
using test::shellQuote;

constexpr std::uint8_t driveC = 2;

DriveSpec wholeImage(const std::string& path) { return DriveSpec{path, DriveSpec::Where::automatic, 0, 0}; }
DriveSpec partition(const std::string& path, unsigned n) { return DriveSpec{path, DriveSpec::Where::partition, n, 0}; }
DriveSpec atOffset(const std::string& path, std::uint64_t o) { return DriveSpec{path, DriveSpec::Where::offset, 0, o}; }

std::string refusalOf(const DriveSpec& driveSpec) {
    DriveTable table;
    table.map('C', driveSpec);
    std::string refusal;
    EXPECT_EQ(table.parameterBlock(driveC, 7, refusal), nullptr);
    return refusal;
}

// The tests that make their images with mkfs.fat, fsck.fat and sfdisk skip without them.
bool imageToolsHere() {
    return runCommand("(command -v mkfs.fat && command -v fsck.fat && command -v sfdisk) >/dev/null") == 0;
}

#define SKIP_WITHOUT_IMAGE_TOOLS() \
    if (!imageToolsHere()) GTEST_SKIP() << "mkfs.fat, fsck.fat or sfdisk missing"

// The geometry that fsck.fat reports for an image: an independent reading of its boot sector.
struct FsckGeometry {
    unsigned bytesPerSector = 0, sectorsPerCluster = 0, firstFat = 0, firstRoot = 0,
             firstData = 0, clusters = 0, fatBits = 0;
};

unsigned number(const std::string& text, const char* pattern) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) {
        ADD_FAILURE() << "fsck.fat output lacks " << pattern << "\n" << text;
        return 0;
    }
    return static_cast<unsigned>(std::stoul(m[1]));
}

FsckGeometry fsckGeometry(const std::string& image) {
    std::string out = test::commandOutput("fsck.fat -v -n " + shellQuote(image));
    FsckGeometry g;
    g.bytesPerSector = number(out, R"((\d+) bytes per logical sector)");
    g.sectorsPerCluster = number(out, R"((\d+) bytes per cluster)") / g.bytesPerSector;
    g.firstFat = number(out, R"(First FAT starts at byte \d+ \(sector (\d+)\))");
    g.firstRoot = number(out, R"(Root directory starts at byte \d+ \(sector (\d+)\))");
    g.firstData = number(out, R"(Data area starts at byte \d+ \(sector (\d+)\))");
    g.clusters = number(out, R"((\d+) data clusters)");
    g.fatBits = number(out, R"((\d+) bit entries)");
    return g;
}

void expectBlockMatches(const std::uint8_t* block, std::uint8_t dosMajor, const FsckGeometry& g) {
    std::span<const std::uint8_t> b(block, dpb::size);
    EXPECT_EQ(load8(b, dpb::driveNumber), driveC);
    EXPECT_EQ(load16(b, dpb::bytesPerSector), g.bytesPerSector);
    EXPECT_EQ(load8(b, dpb::highestSectorInCluster) + 1u, g.sectorsPerCluster);
    EXPECT_EQ(load16(b, dpb::firstFatSector), g.firstFat);
    EXPECT_EQ(load16(b, dpb::firstDataSector), g.firstData);
    EXPECT_EQ(load16(b, dpb::highestCluster), g.clusters + 1);
    std::size_t rootField = dosMajor < 4 ? dpb::firstRootSectorDos3 : dpb::firstRootSectorDos4;
    EXPECT_EQ(load16(b, rootField), g.firstRoot);
    // The FAT type the program derives from the block is the one the image has.
    EXPECT_EQ(load16(b, dpb::highestCluster) <= 4086 ? 12u : 16u, g.fatBits);
}

struct MkfsCase {
    const char* name;
    const char* options;
    unsigned kilobytes;
};

const MkfsCase mkfsCases[] = {
    {"floppy1440", "-F 12", 1440},
    {"floppy360", "-F 12 -f 2", 360},
    {"floppy2880", "-F 12", 2880},
    {"fat16_32M", "-F 16", 32768},
    {"fat16_4096ByteSectors", "-F 16 -S 4096", 65536},
    {"fat12_4096ByteSectors", "-F 12 -S 4096", 8192},
    {"fat16_2048ByteSectors4PerCluster", "-F 16 -S 2048 -s 4", 65536},
    {"fat16_1024ByteSectors", "-F 16 -S 1024", 16384},
    {"fat16_64SectorClusters", "-F 16 -s 64", 262144},
    {"fat16_withPartitionTableInBootSector", "-F 16 --mbr=y", 16384},
    {"fat12_oneFat", "-F 12 -f 1", 1440},
};

class MkfsVolume : public ::testing::TestWithParam<MkfsCase> {};

TEST_P(MkfsVolume, OpensWholeImageWithItsGeometry) {
    SKIP_WITHOUT_IMAGE_TOOLS();
    const MkfsCase& c = GetParam();
    TempDir dir;
    std::string image = dir.file("v.img");
    ASSERT_EQ(runCommand("mkfs.fat -C " + std::string(c.options) + " " + shellQuote(image) + " " +
                         std::to_string(c.kilobytes)), 0);
    FsckGeometry expected = fsckGeometry(image);
    for (std::uint8_t major : {3, 7}) {
        DriveTable table;
        table.map('C', wholeImage(image));
        std::string refusal;
        const std::uint8_t* block = table.parameterBlock(driveC, major, refusal);
        ASSERT_NE(block, nullptr) << refusal;
        expectBlockMatches(block, major, expected);
        // The last sector of the volume reads; the one after it is not found.
        std::uint32_t total = static_cast<std::uint32_t>(std::uint64_t{c.kilobytes} * 1024 / expected.bytesPerSector);
        std::vector<std::uint8_t> sector(expected.bytesPerSector);
        EXPECT_TRUE(table.read(driveC, total - 1, 1, sector.data()).ok);
        EXPECT_EQ(table.read(driveC, total, 1, sector.data()).errorWord, 0x0408);
    }
}

INSTANTIATE_TEST_SUITE_P(Mkfs, MkfsVolume, ::testing::ValuesIn(mkfsCases),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<std::uint8_t> fixtureImage() {
    test::FatImage img(test::floppy144());
    return img.bytes();
}

// The volume label of the boot sector: at 43, or at 71 in the FAT32 form of the block.
std::string labelAt(DriveTable& table) {
    std::vector<std::uint8_t> sector(4096);
    if (!table.read(driveC, 0, 1, sector.data()).ok) return "(unreadable)";
    std::size_t at = load16(sector, 22) == 0 ? 71 : 43;
    return std::string(reinterpret_cast<const char*>(sector.data()) + at, 11);
}

// An MBR disk: a FAT32 primary, a FAT16 primary, and an extended partition with a FAT12,
// a Linux (not FAT) and a FAT16 logical drive. Each FAT volume carries its own label.
class PartitionedDisk : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_IMAGE_TOOLS(); }
    static void SetUpTestSuite() {
        if (!imageToolsHere()) return;
        dir = new TempDir;
        disk = dir->file("disk.img");
        std::string q = shellQuote(disk);
        ASSERT_EQ(runCommand("truncate -s 100M " + q), 0);
        ASSERT_EQ(runCommand("printf 'label: dos\\n2048,81920,b\\n83968,16384,6\\n100352,,5\\n"
                             ",8192,1\\n,8192,83\\n,16384,6\\n' | sfdisk -q " + q), 0);
        std::string starts = test::commandOutput("sfdisk -d " + q);
        auto startOf = [&](int n) {
            std::smatch m;
            std::string key = "img" + std::to_string(n) + R"( : start=\s*(\d+), size=\s*(\d+))";
            EXPECT_TRUE(std::regex_search(starts, m, std::regex(key))) << starts;
            return std::make_pair(std::stoul(m[1]), std::stoul(m[2]));
        };
        auto mkfs = [&](int n, const std::string& options, const std::string& label) {
            auto [start, size] = startOf(n);
            ASSERT_EQ(runCommand("mkfs.fat " + options + " -n " + label + " --offset=" +
                                 std::to_string(start) + " " + q + " " + std::to_string(size / 2)), 0);
        };
        mkfs(1, "-F 32 -s 1", "PRIMARY1");
        mkfs(2, "-F 16 -s 1", "PRIMARY2");
        mkfs(5, "-F 12", "LOGICAL5");
        mkfs(7, "-F 16 -s 1", "LOGICAL7");
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static TempDir* dir;
    static std::string disk;
};
TempDir* PartitionedDisk::dir = nullptr;
std::string PartitionedDisk::disk;

TEST_F(PartitionedDisk, EachNumberOpensItsPartition) {
    struct Case {
        DriveSpec driveSpec;
        const char* label;
    } cases[] = {
        {partition(disk, 1), "PRIMARY1   "},
        {partition(disk, 2), "PRIMARY2   "},
        {partition(disk, 5), "LOGICAL5   "},
        {partition(disk, 7), "LOGICAL7   "},
        {wholeImage(disk), "PRIMARY1   "},  // the first partition of a FAT type
        {atOffset(disk, 83968ull * 512), "PRIMARY2   "},
    };
    for (auto& c : cases) {
        DriveTable table;
        table.map('C', c.driveSpec);
        std::string refusal;
        // The extended block describes a volume of every FAT type.
        std::array<std::uint8_t, extdpb::bufferSize> block{};
        ASSERT_TRUE(table.extendedParameterBlock(driveC, block, refusal)) << c.label << refusal;
        EXPECT_EQ(labelAt(table), c.label);
    }
}

TEST_F(PartitionedDisk, PartitionsThatHoldNoFatVolumeAreRefused) {
    struct Case {
        unsigned number;
        const char* reason;
    } cases[] = {
        {6, "partition 6 (type 83h): not a FAT12, FAT16 or FAT32 volume"},
        {3, "no partition 3 (the partition table holds partitions 1, 2, 5, 6 and 7)"},  // the extended partition itself
        {4, "no partition 4 (the partition table holds partitions 1, 2, 5, 6 and 7)"},
        {8, "no partition 8"},
    };
    for (auto& c : cases) {
        std::string refusal = refusalOf(partition(disk, c.number));
        EXPECT_EQ(refusal.rfind("C: " + disk + ": ", 0), 0u) << refusal;
        EXPECT_NE(refusal.find(c.reason), std::string::npos) << refusal;
    }
}

TEST(PartitionBounds, VolumeCannotReachPastItsPartition) {
    SKIP_WITHOUT_IMAGE_TOOLS();
    // A floppy volume (2880 sectors by its boot sector) in a partition of 2000 sectors,
    // followed by another partition: the sectors past the partition's end are not found.
    TempDir dir;
    std::string disk = dir.file("d.img");
    std::string q = shellQuote(disk);
    ASSERT_EQ(runCommand("truncate -s 4M " + q), 0);
    ASSERT_EQ(runCommand("printf 'label: dos\\n2048,2000,1\\n4048,2000,1\\n' | sfdisk -q " + q), 0);
    std::vector<std::uint8_t> bytes = test::readFile(disk);
    std::vector<std::uint8_t> floppy = fixtureImage();
    std::copy_n(floppy.begin(), 2000 * 512, bytes.begin() + 2048 * 512);
    test::writeFile(disk, bytes);
    DriveTable table;
    table.map('C', partition(disk, 1));
    std::string refusal;
    ASSERT_NE(table.parameterBlock(driveC, 7, refusal), nullptr) << refusal;
    std::vector<std::uint8_t> sector(1024);
    EXPECT_TRUE(table.read(driveC, 1999, 1, sector.data()).ok);
    EXPECT_EQ(table.read(driveC, 1999, 2, sector.data()).errorWord, 0x0408);
    EXPECT_EQ(table.write(driveC, 2000, 1, sector.data()).errorWord, 0x0408);
    EXPECT_EQ(test::readFile(disk), bytes);
}

TEST(AutomaticVolume, TriesOtherPartitionTypesWhenNoFatTypeHoldsOne) {
    SKIP_WITHOUT_IMAGE_TOOLS();
    TempDir dir;
    std::string disk = dir.file("d.img");
    std::string q = shellQuote(disk);
    ASSERT_EQ(runCommand("truncate -s 20M " + q), 0);
    ASSERT_EQ(runCommand("printf 'label: dos\\n2048,8192,83\\n10240,8192,7\\n' | sfdisk -q " + q), 0);
    ASSERT_EQ(runCommand("mkfs.fat -F 12 -n INLINUX --offset=10240 " + q + " 4096"), 0);
    DriveTable table;
    table.map('C', wholeImage(disk));
    std::string refusal;
    ASSERT_NE(table.parameterBlock(driveC, 7, refusal), nullptr) << refusal;
    EXPECT_EQ(labelAt(table), "INLINUX    ");
}

// An MBR disk written by hand (no tool makes overlapping entries): the fixture volume at LBA
// 2048 and at 6000, and entries (index, type, first LBA, count) that point at them.
std::string handMadeMbrDisk(const TempDir& dir, const std::vector<std::array<std::uint32_t, 4>>& entries) {
    std::vector<std::uint8_t> floppy = fixtureImage();
    std::vector<std::uint8_t> disk(10000 * 512, 0);
    std::copy(floppy.begin(), floppy.end(), disk.begin() + 2048 * 512);
    std::copy(floppy.begin(), floppy.end(), disk.begin() + 6000 * 512);
    for (const auto& [index, type, first, count] : entries) {
        std::size_t base = fat::mbr::firstEntry + index * fat::mbr::entrySize;
        store8(disk, base + fat::mbr::type, static_cast<std::uint8_t>(type));
        store32(disk, base + fat::mbr::firstSector, first);
        store32(disk, base + fat::mbr::sectorCount, count);
    }
    store16(disk, fat::mbr::signature, 0xAA55);
    std::string path = dir.file("mbr.img");
    test::writeFile(path, disk);
    return path;
}

// MBR partitions that overlap are refused as overlapping GPT partitions are, by number and by
// default (which does not pass over the first FAT partition to the next one).
TEST(AutomaticVolume, OverlappingMbrPartitionsAreRefused) {
    TempDir dir;
    std::string disk = handMadeMbrDisk(dir, {{0, 0x06, 2048, 2880}, {1, 0x01, 4000, 4880}});
    EXPECT_EQ(refusalOf(wholeImage(disk)),
              "C: " + disk + ": partition 1 (type 06h): overlaps partition 2; name the one to use with @N");
    EXPECT_EQ(refusalOf(partition(disk, 2)), "C: " + disk + ": partition 2 (type 01h): overlaps partition 1");
    // Side by side they open.
    disk = handMadeMbrDisk(dir, {{0, 0x06, 2048, 2880}, {1, 0x01, 6000, 2880}});
    for (unsigned n : {1u, 2u}) {
        DriveTable table;
        table.map('C', partition(disk, n));
        std::string refusal;
        EXPECT_NE(table.parameterBlock(driveC, 7, refusal), nullptr) << refusal;
    }
}

// A number that is not in the table is refused with the numbers that are.
TEST(AutomaticVolume, AMissingNumberNamesTheEntriesThatExist) {
    TempDir dir;
    std::string disk = handMadeMbrDisk(dir, {{1, 0x01, 6000, 2880}});
    EXPECT_EQ(refusalOf(partition(disk, 1)), "C: " + disk + ": no partition 1 (the partition table holds partition 2)");
    disk = handMadeMbrDisk(dir, {{1, 0x01, 6000, 2880}, {3, 0x06, 2048, 2880}});
    EXPECT_EQ(refusalOf(partition(disk, 1)),
              "C: " + disk + ": no partition 1 (the partition table holds partitions 2 and 4)");
}

TEST(AutomaticVolume, DiskWithoutFatPartitionNamesTheFirstFault) {
    SKIP_WITHOUT_IMAGE_TOOLS();
    TempDir dir;
    std::string disk = dir.file("d.img");
    std::string q = shellQuote(disk);
    ASSERT_EQ(runCommand("truncate -s 20M " + q), 0);
    ASSERT_EQ(runCommand("printf 'label: dos\\n2048,8192,6\\n10240,8192,83\\n' | sfdisk -q " + q), 0);
    EXPECT_EQ(refusalOf(wholeImage(disk)),
              "C: " + disk + ": no FAT partition: partition 1 (type 06h): not a FAT12, FAT16 "
              "or FAT32 volume: no boot sector (no jump instruction, no 55AA signature)");
}

// The protective MBR's entry is no partition: the fault named is the GPT partition's.
TEST(AutomaticVolume, GptDiskWithoutFatPartitionNamesItsPartition) {
    SKIP_WITHOUT_IMAGE_TOOLS();
    TempDir dir;
    std::string disk = dir.file("g.img");
    std::string q = shellQuote(disk);
    ASSERT_EQ(runCommand("truncate -s 20M " + q), 0);
    ASSERT_EQ(runCommand("printf 'label: gpt\\n2048,8192\\n' | sfdisk -q " + q), 0);
    EXPECT_EQ(refusalOf(wholeImage(disk)),
              "C: " + disk + ": no FAT partition: partition 1 (type "
              "0FC63DAF-8483-4772-8E79-3D69D8477DE4): not a FAT12, FAT16 or FAT32 volume: no boot sector "
              "(no jump instruction, no 55AA signature)");
}

// Boot sectors of file systems that are not FAT, and damaged FAT ones.

struct BadBootSector {
    const char* name;
    void (*damage)(std::vector<std::uint8_t>&);
    const char* reason;
};

const BadBootSector badBootSectors[] = {
    {"zeros", [](auto& b) { std::fill(b.begin(), b.begin() + 512, 0); },
     "no boot sector (no jump instruction, no 55AA signature)"},
    {"exfat", [](auto& b) { std::fill(b.begin(), b.begin() + 510, 0); std::copy_n("\xEB\x76\x90" "EXFAT   ", 11, b.begin()); },
     "exFAT file system"},
    {"ntfs", [](auto& b) { std::copy_n("NTFS    ", 8, b.begin() + 3); store16(b, 22, 0); },
     "NTFS file system"},
    {"bytesPerSector256", [](auto& b) { store16(b, 11, 256); }, "bytes per sector 256 (512, 1024, 2048 or 4096 expected)"},
    {"bytesPerSector8192", [](auto& b) { store16(b, 11, 8192); }, "bytes per sector 8192"},
    {"bytesPerSector600", [](auto& b) { store16(b, 11, 600); }, "bytes per sector 600"},
    {"sectorsPerCluster3", [](auto& b) { b[13] = 3; }, "sectors per cluster 3 (a power of two expected)"},
    {"sectorsPerCluster0", [](auto& b) { b[13] = 0; }, "sectors per cluster 0"},
    {"reserved0", [](auto& b) { store16(b, 14, 0); }, "reserved sectors 0"},
    {"fats0", [](auto& b) { b[16] = 0; }, "number of FATs 0"},
    {"rootEntries0", [](auto& b) { store16(b, 17, 0); }, "root directory entries 0"},
    {"fat32FormWithRootEntries", [](auto& b) { store16(b, 22, 0); },
     "root directory entries 224 in a FAT32 boot sector (0 expected)"},
    {"totalSectors0", [](auto& b) { store16(b, 19, 0); store32(b, 32, 0); }, "total sectors 0"},
    {"media00", [](auto& b) { b[21] = 0x00; }, "media descriptor 00h"},
    {"noDataArea", [](auto& b) { store16(b, 19, 33); }, "total sectors 33 leave no data area"},
    {"fatTooSmall", [](auto& b) { store16(b, 22, 1); }, "sectors per FAT 1 too small"},
    {"tooManyClusters", [](auto& b) { store16(b, 19, 0); store32(b, 32, 70000); store16(b, 22, 300); }, "clusters is too many for FAT16"},
};

class BadBootSectorRefused : public ::testing::TestWithParam<BadBootSector> {};

TEST_P(BadBootSectorRefused, WithReason) {
    const BadBootSector& c = GetParam();
    TempDir dir;
    std::string image = dir.file("bad.img");
    std::vector<std::uint8_t> bytes = fixtureImage();
    c.damage(bytes);
    test::writeFile(image, bytes);
    std::string refusal = refusalOf(wholeImage(image));
    EXPECT_EQ(refusal.rfind("C: " + image + ": not a FAT12, FAT16 or FAT32 volume: ", 0), 0u) << refusal;
    EXPECT_NE(refusal.find(c.reason), std::string::npos) << refusal;
}

INSTANTIATE_TEST_SUITE_P(Table, BadBootSectorRefused, ::testing::ValuesIn(badBootSectors),
                         [](const auto& info) { return std::string(info.param.name); });

// The classic block cannot describe a FAT32 volume; the extended call does.
TEST(VolumeRefused, Fat32HasNoClassicBlock) {
    SKIP_WITHOUT_IMAGE_TOOLS();
    TempDir dir;
    std::string image = dir.file("f32.img");
    ASSERT_EQ(runCommand("mkfs.fat -C -F 32 " + shellQuote(image) + " 40960"), 0);
    EXPECT_EQ(refusalOf(wholeImage(image)),
              "C: " + image + ": FAT32 volume, which only DOS 7.10 and later reach; use "
              "--dos-version 7.10 or later");
}

TEST(VolumeRefused, GarbageMissingAndOtherFiles) {
    TempDir dir;
    std::vector<std::uint8_t> noise(64 * 1024);
    std::uint32_t x = 12345;
    for (auto& b : noise) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    test::writeFile(dir.file("noise.img"), noise);
    test::writeFile(dir.file("empty.img"), {});
    test::writeFile(dir.file("small.img"), fixtureImage());
    struct Case {
        DriveSpec driveSpec;
        std::string refusal;
    } cases[] = {
        {wholeImage(dir.file("noise.img")), "C: " + dir.file("noise.img") + ": not a FAT12, FAT16 or FAT32 volume: "},
        {wholeImage(dir.file("none.img")), "C: " + dir.file("none.img") + ": cannot open: No such file or directory"},
        {wholeImage(dir.path()), "C: " + dir.path() + ": cannot open: it is a directory"},
        {wholeImage("/dev/null"), "C: /dev/null: cannot open: not a regular file or block device"},
        {wholeImage(dir.file("empty.img")), "C: " + dir.file("empty.img") + ": image shorter than one sector"},
        {atOffset(dir.file("small.img"), 1474560), "C: " + dir.file("small.img") + ": offset 1474560 leaves no boot sector in the image"},
        {atOffset(dir.file("small.img"), 512), "C: " + dir.file("small.img") + ": not a FAT12, FAT16 or FAT32 volume: "},
        {partition(dir.file("small.img"), 1), "C: " + dir.file("small.img") + ": no partition table (so no partition 1)"},
    };
    for (auto& c : cases) {
        std::string refusal = refusalOf(c.driveSpec);
        EXPECT_EQ(refusal.substr(0, c.refusal.size()), c.refusal);
    }
}

TEST(VolumeRefused, UnmappedDriveSaysHowToMapIt) {
    DriveTable table;
    std::string refusal;
    EXPECT_EQ(table.parameterBlock(16, 7, refusal), nullptr);
    EXPECT_EQ(refusal, "drive Q: is not mapped (map it with --drive Q=IMAGE)");
}

// The parameter block of DOS 3 holds the sectors per FAT in one byte: a volume whose FAT is
// longer cannot be described in it, and a block that claimed 255 would hide the table's tail
// (chains through it would end as invalid).
TEST(VolumeRefused, FatLongerThanTheDos3BlockHolds) {
    struct Case {
        std::uint16_t sectorsPerFat;
        std::uint8_t dosMajor;
        bool opens;
    };
    const Case cases[] = {{255, 3, true}, {256, 3, false}, {256, 4, true}, {300, 7, true}};
    for (const Case& c : cases) {
        test::FatGeometry g = test::smallFat16(512, 1);
        g.totalSectors = 1 + 2u * c.sectorsPerFat + 32 + 5000;
        g.sectorsPerFat = c.sectorsPerFat;
        test::FatImage img(g);
        TempDir dir;
        img.save(dir.file("f.img"));
        DriveTable table;
        table.map('C', wholeImage(dir.file("f.img")));
        std::string refusal;
        const std::uint8_t* block = table.parameterBlock(driveC, c.dosMajor, refusal);
        std::string label = std::to_string(c.sectorsPerFat) + " on DOS " + std::to_string(c.dosMajor);
        if (c.opens) {
            ASSERT_NE(block, nullptr) << label << ": " << refusal;
            std::span<const std::uint8_t> b(block, dpb::size);
            EXPECT_EQ(c.dosMajor < 4 ? load8(b, dpb::sectorsPerFat) : load16(b, dpb::sectorsPerFat),
                      c.sectorsPerFat) << label;
            continue;
        }
        EXPECT_EQ(block, nullptr) << label;
        EXPECT_EQ(refusal, "C: " + dir.file("f.img") +
                               ": 256 sectors per FAT are more than the parameter block of DOS 3 "
                               "holds (255); use --dos-version 4.00 or later") << label;
        // Asked again, the same answer.
        std::string again;
        EXPECT_EQ(table.parameterBlock(driveC, c.dosMajor, again), nullptr);
        EXPECT_EQ(again, refusal);
    }
}

TEST(VolumeRefused, RefusalIsKeptWithoutTryingAgain) {
    TempDir dir;
    DriveTable table;
    table.map('C', wholeImage(dir.file("later.img")));
    std::string first, second;
    EXPECT_EQ(table.parameterBlock(driveC, 7, first), nullptr);
    test::writeFile(dir.file("later.img"), fixtureImage());
    EXPECT_EQ(table.parameterBlock(driveC, 7, second), nullptr);
    EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace stampel::host
