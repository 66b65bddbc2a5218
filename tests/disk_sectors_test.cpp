#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk/disk_errors.h"
#include "disk/drive_info.h"
#include "disk/sectors.h"
#include "support/program_run.h"
#include "support/scripted_machine.h"
#include "tools/fat_image.h"

namespace stampel {
namespace {

using test::FatImage;
using test::ScriptedMachine;

// A FAT12 floppy in A: and a FAT16 volume in C:, with a marker in sector 5 of each.
struct TwoDrives {
    ScriptedMachine m;
    TwoDrives() {
        FatImage a(test::floppy144());
        FatImage c(test::smallFat16());
        a.bytes()[5 * 512] = 0xA5;
        c.bytes()[5 * 512] = 0xC5;
        m.mapDrive('A', a.bytes());
        m.mapDrive('C', c.bytes());
    }
};

TEST(SectorTransfer, FormFollowsTheFatTypeAlone) {
    for (char letter : {'A', 'C'}) {
        SCOPED_TRACE(letter);
        TwoDrives t;
        bool fat12 = letter == 'A';
        std::vector<std::uint8_t> buf(2 * 512);
        bool readOk = false, writeOk = false;
        test::runBody(t.m, [&] {
            openDrive(letter);
            readOk = readSectors(5, 2, buf.data());
            buf[0] = 0x5A;
            writeOk = writeSectors(7, 1, buf.data());
        });
        EXPECT_TRUE(readOk);
        EXPECT_TRUE(writeOk);
        EXPECT_EQ(buf[1], 0);
        EXPECT_EQ(t.m.image(letter)[7 * 512], 0x5A);
        ASSERT_EQ(t.m.transfers.size(), 2u);
        for (const auto& r : t.m.transfers) {
            EXPECT_EQ(r.packetForm, !fat12);
            EXPECT_EQ(r.drive, letter - 'A');
        }
        EXPECT_FALSE(t.m.transfers[0].write);
        EXPECT_EQ(t.m.transfers[0].firstSector, 5u);
        EXPECT_EQ(t.m.transfers[0].count, 2);
        EXPECT_TRUE(t.m.transfers[1].write);
        EXPECT_EQ(t.m.transfers[1].firstSector, 7u);
        EXPECT_EQ(t.m.transfers[1].count, 1);
        EXPECT_EQ(t.m.con, "");
    }
}

TEST(SectorTransfer, PacketCarriesStartCountAndBuffer) {
    TwoDrives t;
    std::vector<std::uint8_t> buf(512);
    SectorPacket seen;
    test::runBody(t.m, [&] {
        openDrive('C');
        readSectors(5, 1, buf.data());
        seen = sectorPacket();
    });
    EXPECT_EQ(buf[0], 0xC5);
    EXPECT_EQ(seen.firstSector, 5u);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.buffer, buf.data());
}

TEST(SectorTransfer, LastErrorHoldsTheWordUntilTheNextSuccess) {
    for (char letter : {'A', 'C'}) {
        SCOPED_TRACE(letter);
        TwoDrives t;
        t.m.failTransfer = 1;
        t.m.failWord = 0x8002;
        std::vector<std::uint8_t> buf(512);
        bool first = true, second = false;
        std::uint16_t afterFailure = 0, afterSuccess = 1;
        int code = test::runBody(t.m, [&] {
            openDrive(letter);
            first = readSectors(5, 1, buf.data());
            afterFailure = driveInfo().lastError;
            second = writeSectors(5, 1, buf.data());
            afterSuccess = driveInfo().lastError;
        });
        EXPECT_EQ(code, 0);  // the caller decides what a failure means
        EXPECT_FALSE(first);
        EXPECT_EQ(afterFailure, 0x8002);
        EXPECT_TRUE(second);
        EXPECT_EQ(afterSuccess, 0);
        EXPECT_EQ(t.m.con, "Drive not ready (no disk or door open)\r\nTime out: drive did not respond\r\n");
    }
}

// The classic form has a 16-bit sector number: on FAT12 a transfer that starts or ends beyond
// sector 65535 goes in the packet form, so it reaches the sectors asked for and no others.
TEST(SectorTransfer, Fat12PastSector65535GoesInThePacketForm) {
    test::FatGeometry g = test::floppy144();
    g.sectorsPerCluster = 64;
    g.totalSectors = 131072;  // 64 MB in about 2,050 clusters: FAT12
    FatImage img(g);
    ASSERT_TRUE(img.fat12());
    img.bytes()[(65536u + 5) * 512] = 0x65;
    img.bytes()[65535u * 512] = 0x55;
    img.bytes()[65536u * 512] = 0x56;
    ScriptedMachine m;
    m.mapDrive('A', img.bytes());
    std::vector<std::uint8_t> far(512), edge(1024, 0xEE), written(512, 0x77);
    bool ok[4] = {};
    test::runBody(m, [&] {
        openDrive('A');
        ok[0] = readSectors(65536 + 5, 1, far.data());
        ok[1] = writeSectors(0x10007, 1, written.data());
        ok[2] = readSectors(65535, 1, edge.data());
        ok[3] = readSectors(65535, 2, edge.data());
    });
    for (bool b : ok) EXPECT_TRUE(b);
    EXPECT_EQ(far[0], 0x65);
    EXPECT_EQ(edge[0], 0x55);
    EXPECT_EQ(edge[512], 0x56);
    EXPECT_EQ(m.image('A')[0x10007u * 512], 0x77);
    EXPECT_EQ(m.image('A')[0x0007u * 512], img.bytes()[0x0007u * 512]);  // not sector 7
    const struct {
        std::uint32_t first;
        bool packet;
    } expected[] = {{65541, true}, {0x10007, true}, {65535, false}, {65535, true}};
    ASSERT_EQ(m.transfers.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m.transfers[i].firstSector, expected[i].first) << i;
        EXPECT_EQ(m.transfers[i].packetForm, expected[i].packet) << i;
    }
    EXPECT_EQ(m.con, "");
}

TEST(SectorTransfer, Fat16StartAbove65535GoesOutWhole) {
    test::FatGeometry g = test::smallFat16(512, 16);  // 80064 sectors
    FatImage img(g);
    img.bytes()[70000u * 512] = 0x77;
    ScriptedMachine m;
    m.mapDrive('C', img.bytes());
    std::vector<std::uint8_t> buf(512);
    bool ok = false;
    test::runBody(m, [&] {
        openDrive('C');
        ok = readSectors(70000, 1, buf.data());
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(buf[0], 0x77);
    ASSERT_EQ(m.transfers.size(), 1u);
    EXPECT_EQ(m.transfers[0].firstSector, 70000u);
}

struct ErrorCase {
    std::uint16_t word;
    const char* texts;  // the console output, CR LF after each line
};

// Every text of both tables, and the edge cases: the driver code first, the status matched as
// a whole value.
const ErrorCase errorCases[] = {
    {0x0000, "Write-protect error: attempt to write on protected diskette\r\n"},
    {0x0001, "Unknown unit: invalid drive number\r\n"},
    {0x0002, "Drive not ready (no disk or door open)\r\n"},
    {0x0004, "CRC (cyclic redundancy check) error: parity error\r\n"},
    {0x0006, "Seek error: move to requested cylinder failed\r\n"},
    {0x0007, "Unknown media: disk format not recognised\r\n"},
    {0x0008, "Sector not found\r\n"},
    {0x000A, "Write error\r\n"},
    {0x000B, "Read error\r\n"},
    {0x000C, "General, nonspecific error\r\n"},
    {0x000F, "Invalid disk change\r\n"},
    {0x0203, "Bad address mark: sector ID marking invalid or not found\r\n"},
    {0x0303, "Write-protect error: attempt to write on protected disk\r\n"},
    {0x0403, "Bad sector: requested sector not on disk\r\n"},
    {0x0803, "DMA (direct memory access) failure\r\n"},
    {0x1003, "Bad CRC: read found invalid parity check of data\r\n"},
    {0x2003, "Controller failed: disk drive controller malfunction\r\n"},
    {0x4003, "Bad seek: move to requested track failed\r\n"},
    {0x8003, "Time out: drive did not respond\r\n"},
    {0x8002, "Drive not ready (no disk or door open)\r\nTime out: drive did not respond\r\n"},
    {0x0300, "Write-protect error: attempt to write on protected diskette\r\n"
             "Write-protect error: attempt to write on protected disk\r\n"},
    {0x0003, ""},
    {0x0005, ""},
    {0x0009, ""},
    {0x000D, ""},
    {0x000E, ""},
    {0x0010, ""},
    {0x00FF, ""},
    {0x0103, ""},
    {0x0603, ""},   // 02h and 04h together: no text of its own
    {0xC003, ""},   // 40h and 80h together
    {0xFF03, ""},
    {0x060C, "General, nonspecific error\r\n"},
};

TEST(DiskErrorTexts, EachWordGivesItsLinesAfterAFailedRead) {
    FatImage floppy(test::floppy144());
    for (const ErrorCase& c : errorCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        ScriptedMachine m;
        m.mapDrive('A', floppy.bytes());
        m.failTransfer = 1;
        m.failWord = c.word;
        std::vector<std::uint8_t> buf(512);
        bool ok = true;
        std::uint16_t word = 0;
        test::runBody(m, [&] {
            openDrive('A');
            ok = readSectors(1, 1, buf.data());
            word = driveInfo().lastError;
        });
        EXPECT_FALSE(ok);
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(m.con, c.texts);
        EXPECT_EQ(m.out, "");
    }
}

TEST(DiskErrorTexts, TablesKnowExactlyTheirValues) {
    int driverTexts = 0, biosTexts = 0;
    for (int v = 0; v < 256; ++v) {
        if (!driverErrorText(static_cast<std::uint8_t>(v)).empty()) ++driverTexts;
        if (!biosStatusText(static_cast<std::uint8_t>(v)).empty()) ++biosTexts;
    }
    EXPECT_EQ(driverTexts, 11);
    EXPECT_EQ(biosTexts, 8);
}

}  // namespace
}  // namespace stampel
