// Find-first on mapped volumes: directories, DOS wildcards, the attribute mask, and entries
// that never match.

#include <gtest/gtest.h>

#include "fat/entry.h"
#include "image/drive_table.h"
#include "support/files.h"
#include "tools/fat_image.h"

namespace stampel::host {
namespace {

using test::FatImage;
using test::Stamp;
using test::TempDir;
using test::packedStamp;

constexpr std::uint8_t driveC = 2;

Stamp stampNo(int n) { return packedStamp(1990 + n, 1 + n % 12, 1 + n, n, 2 * n, 2 * n); }

std::vector<std::uint8_t> rawEntry(std::string_view name11, std::uint8_t attributes, Stamp stamp) {
    std::vector<std::uint8_t> e(32, 0);
    std::copy(name11.begin(), name11.end(), e.begin());
    e[fat::entry::attribute] = attributes;
    e[22] = static_cast<std::uint8_t>(stamp.time & 0xFF);
    e[23] = static_cast<std::uint8_t>(stamp.time >> 8);
    e[24] = static_cast<std::uint8_t>(stamp.date & 0xFF);
    e[25] = static_cast<std::uint8_t>(stamp.date >> 8);
    return e;
}

// The root holds, in this order: a volume label, README.TXT, a long-named file, a deleted
// entry, a hidden system file, SUBDIR, a read-only file, NOEXT, a hidden directory,
// NOTDIR.TXT, an entry whose name starts with E5h (stored as 05h), the end marker, and an
// entry after it. SUBDIR holds INNER.TXT, DEEP (holding X.Y) and BIG, whose entries fill
// several clusters.
void fillTree(FatImage& img) {
    FatImage::DirId root = FatImage::root;
    img.addFile(root, "MYDISK     ", stampNo(0), 0x08);
    img.addFile(root, "README.TXT", stampNo(1));
    img.addLongNamed(root, "A long file name.txt", "LONGNA~1.TXT", stampNo(2));
    img.addRawEntry(root, rawEntry("\xE5" "ELETED TXT", 0x20, stampNo(3)));
    img.addFile(root, "HIDDEN.SYS", stampNo(4), 0x06);
    FatImage::DirId sub = img.addDirectory(root, "SUBDIR", stampNo(5));
    img.addFile(root, "RO.DAT", stampNo(6), 0x01);
    img.addFile(root, "NOEXT", stampNo(7));
    FatImage::DirId hidden = img.addDirectory(root, "HIDDIR", stampNo(11));
    img.addFile(hidden, "H.TXT", stampNo(12));
    img.addFile(root, "NOTDIR.TXT", stampNo(13));
    img.addFile(root, "\x05" "BC.TXT", stampNo(10));
    img.addRawEntry(root, std::vector<std::uint8_t>(32, 0));
    img.addFile(root, "AFTER.TXT", stampNo(14));
    img.addFile(sub, "INNER.TXT", stampNo(8));
    FatImage::DirId deep = img.addDirectory(sub, "DEEP", stampNo(15));
    img.addFile(deep, "X.Y", stampNo(9));
    FatImage::DirId big = img.addDirectory(sub, "BIG", stampNo(16));
    for (int i = 0; i < 300; ++i) {
        img.addFile(big, "F" + std::to_string(i) + ".TXT", stampNo(i % 20 + 20));
    }
}

struct FindCase {
    const char* name;
    std::vector<std::string> directories;
    const char* pattern;
    std::uint8_t mask;
    int stamp;  // stampNo of the match; -1 for none
    std::uint16_t error;
};

const FindCase findCases[] = {
    {"exactName", {}, "README.TXT", 0x00, 1, 0},
    {"lowerCasePattern", {}, "readme.txt", 0x00, 1, 0},
    {"starDotStarWithAllBitsGivesLabelFirst", {}, "*.*", 0x3F, 0, 0},
    {"starDotStarWithoutLabelBit", {}, "*.*", 0x37, 1, 0},
    {"labelOnlyMask", {}, "*.*", 0x08, 0, 0},
    {"labelOnlyMaskSkipsFiles", {}, "README.TXT", 0x08, -1, 18},
    {"extensionWildcard", {}, "*.TXT", 0x00, 1, 0},
    {"shortNameOfLongNamedFile", {}, "LONG*.*", 0x3F, 2, 0},
    {"longNameEntriesNeverMatch", {}, "B*.*", 0x3F, -1, 18},  // the first one starts with 42h
    {"deletedNeverMatches", {}, "?ELETED.TXT", 0x3F, -1, 18},
    {"hiddenSystemNeedsBothBits", {}, "HIDDEN.SYS", 0x02, -1, 18},
    {"hiddenSystemWithBothBits", {}, "HIDDEN.SYS", 0x06, 4, 0},
    {"hiddenSystemUnderAllBits", {}, "HIDDEN.SYS", 0x3F, 4, 0},
    {"hiddenSystemWithoutBits", {}, "HIDDEN.SYS", 0x00, -1, 18},
    {"directoryNeedsItsBit", {}, "SUBDIR", 0x00, -1, 18},
    {"directoryWithItsBit", {}, "SUBDIR", 0x10, 5, 0},
    {"readOnlyAlwaysMatches", {}, "RO.DAT", 0x00, 6, 0},
    {"noDotMeansBlankExtension", {}, "NOEXT", 0x00, 7, 0},
    {"starExtensionMatchesBlank", {}, "NOEXT.*", 0x00, 7, 0},
    {"otherExtensionDoesNot", {}, "NOEXT.X", 0x00, -1, 18},
    {"starFillsName", {}, "NOE*", 0x00, 7, 0},
    {"questionMatchesOneByte", {}, "NOE?", 0x00, -1, 18},
    {"questionMatchesBlankPadding", {}, "NOEXT???", 0x00, 7, 0},
    {"questionsInBothFields", {}, "R?ADM?.T?T", 0x00, 1, 0},
    {"charactersAfterStarIgnored", {}, "RE*XYZ.TXT", 0x00, 1, 0},
    {"starAloneMatchesNoExtensionOnly", {}, "*", 0x21, 7, 0},
    {"overlongNameIsCut", {}, "READMEFILE.TXT", 0x00, -1, 18},
    {"e5NameStoredAs05", {}, "\xE5" "BC.TXT", 0x00, 10, 0},
    {"nothingAfterEndMarker", {}, "AFTER.TXT", 0x3F, -1, 18},
    {"noSuchFile", {}, "NOTHING.*", 0x3F, -1, 18},
    {"inSubdirectory", {"SUBDIR"}, "INNER.TXT", 0x00, 8, 0},
    {"dotEntryFirstInSubdirectory", {"SUBDIR"}, "*.*", 0x3F, 5, 0},
    {"dotDotEntry", {"SUBDIR"}, "..", 0x10, 5, 0},
    {"dotEntriesNeedDirectoryBit", {"SUBDIR"}, "*.*", 0x00, 8, 0},
    {"twoLevels", {"SUBDIR", "DEEP"}, "X.Y", 0x00, 9, 0},
    {"lastClusterOfLongDirectory", {"SUBDIR", "BIG"}, "F299.TXT", 0x00, 299 % 20 + 20, 0},
    {"hiddenDirectoryIsEntered", {"HIDDIR"}, "H.TXT", 0x00, 12, 0},
    {"lowerCaseComponent", {"subdir"}, "INNER.TXT", 0x00, 8, 0},
    {"missingDirectory", {"SUBDIR", "NOPE"}, "*.*", 0x3F, -1, 3},
    {"fileIsNoDirectory", {"NOTDIR.TXT"}, "*.*", 0x3F, -1, 3},
    {"labelIsNoDirectory", {"MYDISK"}, "*.*", 0x3F, -1, 3},
    {"fileInPathIsNoDirectory", {"SUBDIR", "INNER.TXT"}, "*.*", 0x3F, -1, 3},
    {"nothingInExistingSubdirectory", {"SUBDIR", "DEEP"}, "Z*.*", 0x3F, -1, 18},
    {"emptyPattern", {}, "", 0x3F, -1, 18},
};

void expectCase(DriveTable& table, const FindCase& c, const std::string& where) {
    FindResult r = table.findFirst(driveC, c.directories, c.pattern, c.mask);
    if (c.error != 0) {
        EXPECT_FALSE(r.found) << where << c.name;
        EXPECT_EQ(r.dosError, c.error) << where << c.name;
        return;
    }
    ASSERT_TRUE(r.found) << where << c.name << " error " << r.dosError;
    EXPECT_EQ(r.time, stampNo(c.stamp).time) << where << c.name;
    EXPECT_EQ(r.date, stampNo(c.stamp).date) << where << c.name;
}

TEST(FindFirst, TableOnFat12Fat16AndLargeSectors) {
    test::FatGeometry fat16 = test::smallFat16(512, 1);
    test::FatGeometry big = test::smallFat16(4096, 1);
    big.totalSectors = 2000;
    big.media = 0xF0;
    struct Layout {
        const char* name;
        test::FatGeometry geometry;
    } layouts[] = {{"floppy: ", test::floppy144()}, {"fat16: ", fat16}, {"4096: ", big}};
    for (const Layout& layout : layouts) {
        FatImage img(layout.geometry);
        fillTree(img);
        TempDir dir;
        img.save(dir.file("t.img"));
        DriveTable table;
        table.setWritesExpected(false);
        table.map('C', DriveSpec{dir.file("t.img"), DriveSpec::Where::automatic, 0, 0});
        for (const FindCase& c : findCases) expectCase(table, c, layout.name);
    }
}

TEST(FindFirst, UnmappedOrRefusedDrive) {
    TempDir dir;
    test::writeFile(dir.file("zero.img"), std::vector<std::uint8_t>(4096, 0));
    DriveTable table;
    table.map('D', DriveSpec{dir.file("zero.img"), DriveSpec::Where::automatic, 0, 0});
    EXPECT_EQ(table.findFirst(driveC, {}, "*.*", 0x3F).dosError, 3);
    EXPECT_EQ(table.findFirst(3, {}, "*.*", 0x3F).dosError, 3);
}

// Directories whose cluster chains are damaged: the search ends, in finite time, without a
// match, and an entry that points outside the clusters is no way into a directory.
TEST(FindFirst, DamagedChainsEnd) {
    FatImage img(test::floppy144());
    FatImage::DirId loop = img.addDirectory(FatImage::root, "LOOP", stampNo(1), 2);
    img.setFatEntry(img.clusters(loop)[1], img.clusters(loop)[0]);
    FatImage::DirId self = img.addDirectory(FatImage::root, "SELF", stampNo(1));
    img.setFatEntry(img.firstCluster(self), img.firstCluster(self));
    FatImage::DirId toFree = img.addDirectory(FatImage::root, "TOFREE", stampNo(1));
    img.setFatEntry(img.firstCluster(toFree), 0);
    FatImage::DirId toBad = img.addDirectory(FatImage::root, "TOBAD", stampNo(1));
    img.setFatEntry(img.firstCluster(toBad), 0xFF7);
    FatImage::DirId outside = img.addDirectory(FatImage::root, "OUTSIDE", stampNo(1));
    img.setFatEntry(img.firstCluster(outside), 0xF00);
    // Fill the looping directories with non-matching entries up to their last slot, so no
    // end marker stops the scan early.
    for (FatImage::DirId d : {loop, self}) {
        std::size_t slots = (d == loop ? 2 : 1) * 16 - 2;
        for (std::size_t i = 0; i < slots; ++i) img.addFile(d, "N" + std::to_string(i) + ".DAT", stampNo(2));
    }
    img.addFile(FatImage::root, "ZERO", stampNo(1), 0x10, 0);
    img.addFile(FatImage::root, "HIGH", stampNo(1), 0x10, 0xFF0);
    TempDir dir;
    img.save(dir.file("d.img"));
    DriveTable table;
    table.map('C', DriveSpec{dir.file("d.img"), DriveSpec::Where::automatic, 0, 0});
    for (const char* d : {"LOOP", "SELF", "TOFREE", "TOBAD", "OUTSIDE"}) {
        EXPECT_EQ(table.findFirst(driveC, {d}, "NOSUCH.*", 0x3F).dosError, 18) << d;
        EXPECT_TRUE(table.findFirst(driveC, {d}, "*.*", 0x3F).found) << d;
    }
    EXPECT_EQ(table.findFirst(driveC, {"ZERO"}, "*.*", 0x3F).dosError, 3);
    EXPECT_EQ(table.findFirst(driveC, {"HIGH"}, "*.*", 0x3F).dosError, 3);
}

// A tree made by mtools, with stamps from the files mcopy copied and attributes that
// mattrib set.
TEST(FindFirst, ImageMadeByMtools) {
    if (test::runCommand("(command -v mkfs.fat && command -v mcopy) >/dev/null") != 0) GTEST_SKIP() << "mkfs.fat or mtools missing";
    TempDir dir;
    std::string image = dir.file("m.img");
    std::string q = test::shellQuote(image);
    std::string src = dir.file("src");
    ASSERT_EQ(test::runCommand("mkdir " + src + " && cd " + src +
                               " && echo a > notes.txt && touch -d '2001-02-03 04:05:06' notes.txt"
                               " && echo b > 'Long file name.doc' && touch -d '1999-12-31 23:59:58' 'Long file name.doc'"
                               " && echo c > sys.bin && touch -d '2010-06-15 12:30:00' sys.bin"), 0);
    std::string m = "MTOOLS_SKIP_CHECK=1 TZ=UTC ";
    ASSERT_EQ(test::runCommand("mkfs.fat -C -n MLABEL " + q + " 1440"), 0);
    ASSERT_EQ(test::runCommand(m + "mmd -i " + q + " ::WORK ::WORK/INNER"), 0);
    ASSERT_EQ(test::runCommand(m + "mcopy -m -i " + q + " " + src + "/notes.txt ::WORK/INNER/"), 0);
    ASSERT_EQ(test::runCommand(m + "mcopy -m -i " + q + " '" + src + "/Long file name.doc' ::WORK/"), 0);
    ASSERT_EQ(test::runCommand(m + "mcopy -m -i " + q + " " + src + "/sys.bin ::"), 0);
    ASSERT_EQ(test::runCommand(m + "mattrib -i " + q + " +h +s ::SYS.BIN"), 0);
    ASSERT_EQ(test::runCommand(m + "mdel -i " + q + " ::WORK/INNER/NOTES.TXT"), 0);
    ASSERT_EQ(test::runCommand(m + "mcopy -m -i " + q + " " + src + "/notes.txt ::WORK/INNER/again.txt"), 0);

    DriveTable table;
    table.setWritesExpected(false);
    table.map('C', DriveSpec{image, DriveSpec::Where::automatic, 0, 0});
    // mtools writes local time; with TZ=UTC, the stamps above.
    Stamp notes = packedStamp(2001, 2, 3, 4, 5, 6);
    Stamp longName = packedStamp(1999, 12, 31, 23, 59, 58);
    Stamp sys = packedStamp(2010, 6, 15, 12, 30, 0);
    FindResult r = table.findFirst(driveC, {"WORK", "INNER"}, "*.TXT", 0x3F);
    ASSERT_TRUE(r.found);  // AGAIN.TXT: the deleted NOTES.TXT before it is skipped
    EXPECT_EQ(r.time, notes.time);
    EXPECT_EQ(r.date, notes.date);
    EXPECT_EQ(table.findFirst(driveC, {"WORK", "INNER"}, "NOTES.TXT", 0x3F).dosError, 18);
    r = table.findFirst(driveC, {"WORK"}, "LONGFI~1.DOC", 0x00);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.date, longName.date);
    EXPECT_EQ(r.time, longName.time);
    EXPECT_EQ(table.findFirst(driveC, {}, "SYS.BIN", 0x00).dosError, 18);
    r = table.findFirst(driveC, {}, "SYS.BIN", 0x3F);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.date, sys.date);
    EXPECT_EQ(r.time, sys.time);
    EXPECT_EQ(table.findFirst(driveC, {"WORK", "NONE"}, "*.*", 0x3F).dosError, 3);
}

}  // namespace
}  // namespace stampel::host
