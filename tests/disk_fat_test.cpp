#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/le.h"
#include "disk/drive_info.h"
#include "disk/fat.h"
#include "machine/dpb.h"
#include "machine/exit_codes.h"
#include "support/program_run.h"
#include "support/scripted_machine.h"
#include "tools/fat_image.h"

namespace stampel {
namespace {

using test::FatImage;
using test::ScriptedMachine;

struct Lookup {
    bool result = false;
    std::uint32_t cluster = 0;
    int exitCode = -1;
};

Lookup lookUp(ScriptedMachine& m, char letter, std::uint32_t cluster) {
    Lookup l;
    l.cluster = cluster;
    l.exitCode = test::runBody(m, [&] {
        openDrive(letter);
        l.result = nextCluster(l.cluster);
    });
    return l;
}

// Writes raw FAT bytes into the first copy only, as the entries' nibbles.
void putFatBytes(FatImage& img, std::size_t offset, std::vector<std::uint8_t> bytes) {
    std::size_t base = std::size_t{img.geometry().reservedSectors} * img.geometry().bytesPerSector;
    std::copy(bytes.begin(), bytes.end(), img.bytes().begin() + static_cast<std::ptrdiff_t>(base + offset));
}

// FAT12, 512-byte sectors: clusters 2 and 3 share bytes 3 to 5; cluster 341 begins at byte 511,
// the last of the first FAT sector, and ends in the second.
TEST(Fat12Lookup, SharedBytesAndTheStraddle) {
    FatImage img(test::floppy144());
    putFatBytes(img, 3, {0x34, 0x52, 0x01});        // 2 -> 234h, 3 -> 015h
    putFatBytes(img, 510, {0x00, 0x70, 0x09});      // 341 -> 097h (high 12 bits of 0970h)
    struct Case {
        std::uint16_t cluster;
        std::uint16_t next;
        std::uint32_t fatSector;
    } cases[] = {{2, 0x234, 1}, {3, 0x015, 1}, {341, 0x097, 1}, {342, 0x000, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cluster);
        ScriptedMachine m;
        m.mapDrive('A', img.bytes());
        Lookup l = lookUp(m, 'A', c.cluster);
        EXPECT_EQ(l.cluster, c.next);
        ASSERT_EQ(m.transfers.size(), 1u);
        EXPECT_FALSE(m.transfers[0].packetForm);
        EXPECT_EQ(m.transfers[0].firstSector, c.fatSector);
        EXPECT_EQ(m.transfers[0].count, 2);
    }
}

// FAT16, 512-byte sectors: 255 is the last entry of the first FAT sector, 256 the first of the
// second.
TEST(Fat16Lookup, EntriesEitherSideOfASectorBoundary) {
    FatImage img(test::smallFat16());
    img.setFatEntry(255, 0x1234);
    img.setFatEntry(256, 0x0102);
    for (auto [cluster, next, sector] : {std::tuple{255, 0x1234, 1u}, std::tuple{256, 0x0102, 2u}}) {
        SCOPED_TRACE(cluster);
        ScriptedMachine m;
        m.mapDrive('C', img.bytes());
        Lookup l = lookUp(m, 'C', static_cast<std::uint16_t>(cluster));
        EXPECT_TRUE(l.result);
        EXPECT_EQ(l.cluster, next);
        ASSERT_EQ(m.transfers.size(), 1u);
        EXPECT_TRUE(m.transfers[0].packetForm);
        EXPECT_EQ(m.transfers[0].firstSector, sector);
        EXPECT_EQ(m.transfers[0].count, 1);
        EXPECT_EQ(m.con, "");
    }
}

struct MarkerCase {
    std::uint16_t entry;
    bool result;
    const char* report;  // console output, empty for none
};

const std::string unused = "\r\nNext cluster marked as Unused - end of directory reached\r\n";
const std::string reserved = "\r\nNext cluster marked as Reserved - end of directory reached\r\n";
const std::string bad = "\r\nNext cluster marked as Bad - end of directory reached\r\n";
const std::string invalid = "\r\nNext cluster number invalid - end of directory reached\r\n";

void checkMarkers(const test::FatGeometry& g, char letter, std::uint16_t top,
                  const std::vector<std::pair<std::uint16_t, std::string>>& cases) {
    FatImage img(g);
    ASSERT_EQ(img.highestCluster(), top);
    for (const auto& [entry, report] : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << entry);
        img.setFatEntry(5, entry);
        ScriptedMachine m;
        m.mapDrive(letter, img.bytes());
        Lookup l = lookUp(m, letter, 5);
        bool goesOn = report == "-";
        EXPECT_EQ(l.result, goesOn);
        EXPECT_EQ(l.cluster, entry);  // the entry is handed back in every case
        EXPECT_EQ(m.con, goesOn ? "" : report);
        EXPECT_EQ(l.exitCode, 0);
    }
}

TEST(Fat12Lookup, EveryMarkerAndItsReport) {
    checkMarkers(test::floppy144(), 'A', 2848, {
        {0x000, unused}, {0x001, invalid}, {0x002, "-"}, {2848, "-"}, {2849, invalid},
        {0xFEF, invalid}, {0xFF0, reserved}, {0xFF6, reserved}, {0xFF7, bad},
        {0xFF8, ""}, {0xFFF, ""},
    });
}

TEST(Fat16Lookup, EveryMarkerAndItsReport) {
    test::FatGeometry g = test::smallFat16();
    FatImage probe(g);
    std::uint16_t top = probe.highestCluster();
    checkMarkers(g, 'C', top, {
        {0x0000, unused}, {0x0001, invalid}, {0x0002, "-"}, {top, "-"},
        {static_cast<std::uint16_t>(top + 1), invalid}, {0xFFEF, invalid}, {0xFFF0, reserved},
        {0xFFF6, reserved}, {0xFFF7, bad}, {0xFFF8, ""}, {0xFFFF, ""},
    });
}

TEST(FatLookup, HighestClusterIsLookedUpOneAboveIsNot) {
    for (char letter : {'A', 'C'}) {
        SCOPED_TRACE(letter);
        FatImage img(letter == 'A' ? test::floppy144() : test::smallFat16());
        std::uint16_t top = img.highestCluster();
        img.setFatEntry(top, 0xFFFF);
        ScriptedMachine m;
        m.mapDrive(letter, img.bytes());
        Lookup atTop = lookUp(m, letter, top);
        EXPECT_FALSE(atTop.result);
        EXPECT_EQ(atTop.cluster, letter == 'A' ? 0xFFF : 0xFFFF);
        EXPECT_EQ(m.transfers.size(), 1u);
        EXPECT_EQ(m.con, "");

        ScriptedMachine m2;
        m2.mapDrive(letter, img.bytes());
        Lookup above = lookUp(m2, letter, static_cast<std::uint16_t>(top + 1));
        EXPECT_FALSE(above.result);
        EXPECT_EQ(above.cluster, top + 1);  // left unchanged
        EXPECT_TRUE(m2.transfers.empty());
        EXPECT_EQ(m2.con, invalid);
    }
}

// The floppy's FAT has 9 sectors; the highest cluster's entry lies in the last one, so only that
// sector is read, not the first sector after the table.
TEST(Fat12Lookup, LastFatSectorIsReadAlone) {
    FatImage img(test::floppy144());
    ASSERT_EQ(img.geometry().sectorsPerFat, 9);
    ScriptedMachine m;
    m.mapDrive('A', img.bytes());
    img.setFatEntry(2848, 0xFF8);
    m.image('A') = img.bytes();
    Lookup l = lookUp(m, 'A', 2848);
    EXPECT_EQ(l.cluster, 0xFF8);
    ASSERT_EQ(m.transfers.size(), 1u);
    EXPECT_EQ(m.transfers[0].firstSector, 1u + 8u);
    EXPECT_EQ(m.transfers[0].count, 1);
}

// A parameter block with one 16-bit field changed, for geometries no boot sector can give:
// a highest cluster number that claims more clusters than the FAT holds, a FAT far out.
struct PatchedMachine : ScriptedMachine {
    std::size_t field = dpb::highestCluster;
    std::uint16_t value = 0;
    std::array<std::uint8_t, dpb::size> patched{};
    const std::uint8_t* driveParameterBlock(DriveNumber drive) override {
        const std::uint8_t* real = ScriptedMachine::driveParameterBlock(drive);
        if (real == nullptr) return nullptr;
        std::copy_n(real, dpb::size, patched.begin());
        store16(patched, field, value);
        return patched.data();
    }
};

TEST(FatLookup, NoSectorBeyondTheTableIsRead) {
    test::FatGeometry twoSectorFat = test::floppy144();
    twoSectorFat.sectorsPerFat = 2;
    twoSectorFat.totalSectors = 1 + 2 * 2 + 14 + 600;
    FatImage floppy(test::floppy144());    // FAT12, 9 FAT sectors
    FatImage small(twoSectorFat);          // FAT12, 2 FAT sectors
    FatImage fat16(test::smallFat16());
    const std::uint16_t fat16End = static_cast<std::uint16_t>(fat16.geometry().sectorsPerFat * 256);
    struct Case {
        const char* name;
        FatImage* img;
        std::uint16_t claimed;   // highest cluster number the block claims
        std::uint16_t cluster;
        bool inside;             // the entry lies within the table
    } cases[] = {
        {"FAT12 first byte past the table", &floppy, 4086, 3072, false},
        {"FAT12 last two bytes of the table", &floppy, 4086, 3071, true},
        {"FAT12 entry straddling the table's end", &small, 4086, 682, false},
        {"FAT12 entry just before it", &small, 4086, 681, true},
        {"FAT16 first entry past the table", &fat16, 0xFFEF, fat16End, false},
        {"FAT16 last entry of the table", &fat16, 0xFFEF, static_cast<std::uint16_t>(fat16End - 1), true},
    };
    for (const Case& c : cases) {
        for (std::uint16_t version : {std::uint16_t{0x1E03}, std::uint16_t{0x0A07}}) {
            SCOPED_TRACE(testing::Message() << c.name << ", DOS " << (version & 0xFF));
            PatchedMachine m;
            m.version = version;
            m.value = c.claimed;
            m.mapDrive('A', c.img->bytes());
            Lookup l = lookUp(m, 'A', c.cluster);
            EXPECT_FALSE(l.result);
            ASSERT_EQ(m.transfers.size(), c.inside ? 1u : 0u);
            std::uint16_t spf = c.img->geometry().sectorsPerFat;
            if (c.inside) {
                EXPECT_EQ(m.transfers[0].firstSector, 1u + spf - 1);
                EXPECT_EQ(m.transfers[0].count, 1);
                EXPECT_EQ(m.con, unused);
            } else {
                EXPECT_EQ(m.con, invalid);
                EXPECT_EQ(l.cluster, c.cluster);
            }
        }
    }
}

TEST(FatLookup, EveryLookupReadsTheFatAgain) {
    FatImage img(test::floppy144());
    img.setFatEntry(2, 3);
    img.setFatEntry(3, 4);
    ScriptedMachine m;
    m.mapDrive('A', img.bytes());
    std::uint32_t c = 2;
    bool first = false, second = false;
    test::runBody(m, [&] {
        openDrive('A');
        first = nextCluster(c);
        second = nextCluster(c);
    });
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(c, 4);
    ASSERT_EQ(m.transfers.size(), 2u);
    EXPECT_EQ(m.transfers[0].firstSector, m.transfers[1].firstSector);
}

TEST(FatLookup, FailedFatReadEndsTheRunWithExitCode2) {
    struct Case {
        char letter;
        std::uint16_t cluster;
        const char* line;
    } cases[] = {
        {'A', 341, "Error reading File Allocation Table (FAT) sector 1\r\n"},
        {'A', 342, "Error reading File Allocation Table (FAT) sector 2\r\n"},
        {'C', 256, "Error reading File Allocation Table (FAT) sector 2\r\n"},
    };
    FatImage floppy(test::floppy144());
    FatImage fat16(test::smallFat16());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cluster);
        ScriptedMachine m;
        m.mapDrive(c.letter, (c.letter == 'A' ? floppy : fat16).bytes());
        m.failTransfer = 1;
        m.failWord = 0x000B;
        bool returned = false;
        int code = test::runBody(m, [&] {
            openDrive(c.letter);
            std::uint32_t cl = c.cluster;
            nextCluster(cl);
            returned = true;
        });
        EXPECT_FALSE(returned);
        EXPECT_EQ(code, exitcode::diskFailure);
        EXPECT_EQ(m.con, std::string("Read error\r\n") + c.line);
    }
}

// A FAT12 drive whose FAT sector lies beyond 65535: the lookup goes in the packet form to
// that very sector (which this small disk lacks), not to the sector number cut to 16 bits.
TEST(FatLookup, Fat12FatSectorAbove65535GoesInThePacketForm) {
    PatchedMachine m;
    m.field = dpb::firstFatSector;
    m.value = 65535;
    m.mapDrive('A', FatImage(test::floppy144()).bytes());
    int code = test::runBody(m, [&] {
        openDrive('A');
        std::uint32_t c = 342;  // relative FAT sector 1
        nextCluster(c);
    });
    EXPECT_EQ(code, exitcode::diskFailure);
    ASSERT_EQ(m.transfers.size(), 1u);
    EXPECT_TRUE(m.transfers[0].packetForm);
    EXPECT_EQ(m.transfers[0].firstSector, 65536u);
    EXPECT_EQ(m.transfers[0].count, 2);
    EXPECT_EQ(m.con, "Sector not found\r\nBad sector: requested sector not on disk\r\n"
                     "Error reading File Allocation Table (FAT) sector 65536\r\n");
}

}  // namespace
}  // namespace stampel
