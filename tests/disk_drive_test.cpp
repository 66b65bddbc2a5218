#include <gtest/gtest.h>

#include "disk/drive_info.h"
#include "disk/fat.h"
#include "disk/sectors.h"
#include "machine/exit_codes.h"
#include "support/program_run.h"
#include "support/scripted_machine.h"
#include "tools/fat_image.h"

namespace stampel {
namespace {

using test::FatGeometry;
using test::FatImage;
using test::ScriptedMachine;

// A FAT12 volume of exactly 4085 clusters (highest cluster number 4086) and a FAT16 volume of
// 4086 (highest 4087): 512-byte sectors, one sector per cluster, 224 root entries, each FAT one
// sector longer than needed so that the highest entry is not in the table's last sector.
FatGeometry atFat12Bound() {
    FatGeometry g;
    g.sectorsPerFat = 13;
    g.totalSectors = 1 + 2 * 13 + 14 + 4085;
    return g;
}
FatGeometry pastFat12Bound() {
    FatGeometry g;
    g.media = 0xF8;
    g.sectorsPerFat = 17;
    g.totalSectors = 1 + 2 * 17 + 14 + 4086;
    return g;
}

struct Opened {
    int exitCode = -1;
    DriveInfo info;
    std::uint16_t rootSector = 0;
    std::uint16_t highest = 0;
};

Opened openOn(ScriptedMachine& m, char letter) {
    Opened o;
    o.exitCode = test::runBody(m, [&] {
        openDrive(letter);
        o.info = driveInfo();
        o.rootSector = firstRootSector();
        o.highest = highestCluster();
    });
    return o;
}

// The bound decides the entry width too: the highest cluster's entry is read as 12 bits from
// two sectors at 4086, as 16 bits from one at 4087.
TEST(DriveObject, FatTypeBoundIsHighestCluster4086) {
    struct Case {
        FatGeometry geometry;
        std::uint16_t highest;
        fat::FatType fatType;
        std::uint16_t entry;      // stored for the highest cluster, read back whole
        std::uint32_t fatSector;  // where that entry lies
        std::uint16_t count;
    } cases[] = {
        {atFat12Bound(), 4086, fat::FatType::fat12, 0xABC, 1 + 4086 * 3 / 2 / 512, 2},
        {pastFat12Bound(), 4087, fat::FatType::fat16, 0xABCD, 1 + 4087 * 2 / 512, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.highest);
        FatImage img(c.geometry);
        ASSERT_EQ(img.highestCluster(), c.highest);
        img.setFatEntry(c.highest, c.entry);
        ScriptedMachine m;
        m.mapDrive('A', img.bytes());
        Opened o;
        std::uint32_t cluster = c.highest;
        o.exitCode = test::runBody(m, [&] {
            openDrive('A');
            o.info = driveInfo();
            o.highest = highestCluster();
            nextCluster(cluster);
        });
        EXPECT_EQ(o.highest, c.highest);
        EXPECT_EQ(o.info.fatType, c.fatType);
        EXPECT_EQ(cluster, c.entry);
        ASSERT_EQ(m.transfers.size(), 1u);
        EXPECT_EQ(m.transfers[0].packetForm, c.fatType == fat::FatType::fat16);
        EXPECT_EQ(m.transfers[0].firstSector, c.fatSector);
        EXPECT_EQ(m.transfers[0].count, c.count);
    }
}

// The first root sector field moves from 10h to 11h with DOS 4; the FAT size field widens.
TEST(DriveObject, BothParameterBlockLayouts) {
    FatImage img(test::smallFat16());
    for (std::uint16_t version : {std::uint16_t{0x1E03}, std::uint16_t{0x0004}, std::uint16_t{0x0A07}}) {
        SCOPED_TRACE(version);
        ScriptedMachine m;
        m.version = version;
        m.mapDrive('C', img.bytes());
        std::uint16_t spf = 0;
        Opened o;
        o.exitCode = test::runBody(m, [&] {
            openDrive('C');
            o.info = driveInfo();
            o.rootSector = firstRootSector();
            spf = sectorsPerFat();
        });
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(o.info.dosVersion, version);
        EXPECT_EQ(o.info.drive, DriveIndex{2});
        EXPECT_EQ(o.rootSector, img.firstRootSector());
        EXPECT_EQ(spf, img.geometry().sectorsPerFat);
        // The other layout's place holds something else: the field really moved.
        std::size_t other = (version & 0xFF) < 4 ? 0x11 : 0x10;
        EXPECT_NE(o.info.dpb[other] | (o.info.dpb[other + 1] << 8), o.rootSector);
    }
}

TEST(DriveObject, GeometryAccessorsReadTheBlock) {
    FatGeometry g = test::smallFat16(1024, 8);
    g.reservedSectors = 3;
    FatImage img(g);
    ScriptedMachine m;
    m.mapDrive('D', img.bytes());
    std::uint16_t bps = 0, fat = 0, data = 0, high = 0;
    std::uint8_t spc = 0;
    test::runBody(m, [&] {
        openDrive('d');
        bps = bytesPerSector();
        spc = sectorsPerCluster();
        fat = firstFatSector();
        data = firstDataSector();
        high = highestCluster();
    });
    EXPECT_EQ(bps, 1024);
    EXPECT_EQ(spc, 8);
    EXPECT_EQ(fat, 3);
    EXPECT_EQ(data, img.firstDataSector());
    EXPECT_EQ(high, img.highestCluster());
}

// Records which drive numbers were asked for.
struct AskingMachine : ScriptedMachine {
    std::vector<int> asked;
    const std::uint8_t* driveParameterBlock(DriveNumber drive) override {
        asked.push_back(drive.value);
        return ScriptedMachine::driveParameterBlock(drive);
    }
};

TEST(DriveObject, RefusedLettersEndWithOneLineAndExitCode1) {
    struct Case {
        char letter;
        const char* line;
        std::vector<int> asked;  // drive numbers put to DOS
    } cases[] = {
        {'Q', "Invalid or network drive Q:\r\n", {17}},  // no such drive
        {'q', "Invalid or network drive q:\r\n", {17}},  // quoted unchanged
        {'1', "Invalid or network drive 1:\r\n", {}},    // below A: never reaches DOS
        {'@', "Invalid or network drive @:\r\n", {}},
        {'[', "Invalid or network drive [:\r\n", {}},    // above Z
        {'{', "Invalid or network drive {:\r\n", {}},
        {'\x84', "Invalid or network drive \x84:\r\n", {}},  // a code page 437 letter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        AskingMachine m;
        m.mapDrive('A', FatImage(test::floppy144()).bytes());
        bool returned = false;
        int code = test::runBody(m, [&] {
            openDrive(c.letter);
            returned = true;
        });
        EXPECT_FALSE(returned);
        EXPECT_EQ(code, exitcode::refused);
        EXPECT_EQ(m.con, c.line);
        EXPECT_EQ(m.out, "");
        EXPECT_TRUE(m.transfers.empty());
        EXPECT_EQ(m.asked, c.asked);
    }
}

TEST(DriveObject, LowerCaseLetterOpensTheDrive) {
    ScriptedMachine m;
    m.mapDrive('A', FatImage(test::floppy144()).bytes());
    Opened o = openOn(m, 'a');
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.info.drive, DriveIndex{0});
    EXPECT_EQ(o.info.fatType, fat::FatType::fat12);
    EXPECT_EQ(m.con, "");
}

// Each open starts fresh: no error word and no FAT buffer carried over from an earlier run.
TEST(DriveObject, OpenResetsErrorWordAndFatBuffer) {
    FatImage img(test::floppy144());
    ScriptedMachine m;
    m.mapDrive('A', img.bytes());
    m.mapDrive('C', FatImage(test::smallFat16()).bytes());
    m.failTransfer = 2;
    DriveInfo after;
    test::runBody(m, [&] {
        openDrive('A');
        std::uint32_t c = 2;
        nextCluster(c);
        std::uint8_t buf[512];
        readSectors(0, 1, buf);
        openDrive('C');
        after = driveInfo();
    });
    EXPECT_EQ(after.lastError, 0);
    EXPECT_TRUE(after.fatBuffer.empty());
    EXPECT_EQ(after.drive, DriveIndex{2});
    EXPECT_EQ(after.fatType, fat::FatType::fat16);
}

}  // namespace
}  // namespace stampel
