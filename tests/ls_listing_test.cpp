// stampel-ls's listing, read from images in memory: exact lines on fixture images (stamps to
// the second, names, attributes, damage), and agreement with mtools' mdir on mtools-built
// FAT12 and FAT16 images.

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/le.h"
#include "image/boot_sector.h"
#include "ls/listing.h"
#include "ls/volume_heading.h"
#include "support/files.h"
#include "support/memory_source.h"
#include "tools/fat_image.h"

namespace stampel {
namespace {

using test::FatImage;
using test::packedStamp;

struct Listing {
    int status = -1;
    std::string out;
    std::string err;
};

Listing listBytes(const std::vector<std::uint8_t>& bytes, std::string_view path, bool recursive,
                  std::uint32_t failingSector = 0xFFFFFFFF) {
    host::VolumeGeometry volume;
    std::string reason;
    EXPECT_TRUE(host::decodeBootSector(bytes, volume, reason)) << reason;
    test::MemorySectorSource source(bytes, volume.bytesPerSector);
    source.failingSector = failingSector;
    std::ostringstream out, err;
    Listing l;
    l.status = host::ls::listVolume(source, host::volumeLayout(volume), path, {recursive, false, {}}, out, err);
    l.out = out.str();
    l.err = err.str();
    return l;
}

// A floppy with one of each kind of entry the listing has to show.
FatImage sampleFloppy() {
    FatImage img(test::floppy144());
    auto root = FatImage::root;
    img.addFile(root, "DEMODISK   ", packedStamp(2000, 1, 1, 0, 0, 0), 0x08);
    img.addFile(root, "README.TXT", packedStamp(1998, 5, 12, 9, 30, 17), 0x21, 0, 1234);
    img.addLongNamed(root, "Notes for you.txt", "NOTESF~1.TXT", packedStamp(2001, 2, 3, 4, 5, 58));
    std::vector<std::uint8_t> deleted(32, 0);
    std::copy_n("\xE5" "ONE    TXT", 11, deleted.begin());
    img.addRawEntry(root, deleted);
    auto sub = img.addDirectory(root, "SUB", packedStamp(1985, 6, 7, 8, 9, 10));
    img.addFile(sub, "HIDDEN.SYS", packedStamp(2107, 12, 31, 23, 59, 58), 0x06, 0, 7);
    img.addDirectory(sub, "DEEP", packedStamp(1980, 1, 1, 0, 0, 0));
    img.addFile(root, "NODATE", test::Stamp{0, 0}, 0x00, 0, 0);
    return img;
}

TEST(StampelLsListing, ShowsEveryKindOfEntryToTheSecond) {
    FatImage img = sampleFloppy();
    Listing l = listBytes(img.bytes(), "", true);
    EXPECT_EQ(l.status, 0);
    EXPECT_EQ(l.err, "");
    EXPECT_EQ(l.out,
              "Directory \\\n"
              "2000-01-01 00:00:00  <VOL>       ----  DEMODISK\n"
              "1998-05-12 09:30:16        1234  R--A  README.TXT\n"
              "2001-02-03 04:05:58           0  ---A  NOTESF~1.TXT  Notes for you.txt\n"
              "1985-06-07 08:09:10  <DIR>       ----  SUB\n"
              "1980-00-00 00:00:00           0  ----  NODATE\n"
              "\n"
              "Directory \\SUB\n"
              "1985-06-07 08:09:10  <DIR>       ----  .\n"
              "1985-06-07 08:09:10  <DIR>       ----  ..\n"
              "2107-12-31 23:59:58           7  -HS-  HIDDEN.SYS\n"
              "1980-01-01 00:00:00  <DIR>       ----  DEEP\n"
              "\n"
              "Directory \\SUB\\DEEP\n"
              "1980-01-01 00:00:00  <DIR>       ----  .\n"
              "1980-01-01 00:00:00  <DIR>       ----  ..\n");
}

TEST(StampelLsListing, PathsNameDirectoriesOrSingleEntries) {
    FatImage img = sampleFloppy();
    struct Case {
        const char* path;
        int status;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {"sub", 0,
         "Directory \\SUB\n"
         "1985-06-07 08:09:10  <DIR>       ----  .\n"
         "1985-06-07 08:09:10  <DIR>       ----  ..\n"
         "2107-12-31 23:59:58           7  -HS-  HIDDEN.SYS\n"
         "1980-01-01 00:00:00  <DIR>       ----  DEEP\n",
         ""},
        {"/SUB/hidden.sys", 0,
         "Directory \\SUB\n2107-12-31 23:59:58           7  -HS-  HIDDEN.SYS\n", ""},
        {"\\SUB\\DEEP\\..\\..", 0, nullptr, ""},
        {"SUB/DEEP/..", 0, nullptr, ""},
        {"notes FOR you.txt", 0,
         "Directory \\\n2001-02-03 04:05:58           0  ---A  NOTESF~1.TXT  Notes for you.txt\n", ""},
        {"NOPE", 1, "", "stampel-ls: NOPE: no such file or directory\n"},
        {"ONE.TXT", 1, "", "stampel-ls: ONE.TXT: no such file or directory\n"},
        {"DEMODISK", 1, "", "stampel-ls: DEMODISK: no such file or directory\n"},
        {"README.TXT/X", 1, "", "stampel-ls: README.TXT/X: not a directory\n"},
    };
    std::string rootListing = listBytes(img.bytes(), "", false).out;
    std::string subListing = listBytes(img.bytes(), "SUB", false).out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Listing l = listBytes(img.bytes(), c.path, false);
        EXPECT_EQ(l.status, c.status);
        EXPECT_EQ(l.err, c.err);
        std::string path = c.path;
        if (c.out != nullptr) {
            EXPECT_EQ(l.out, c.out);
        } else if (path == "SUB/DEEP/..") {
            EXPECT_EQ(l.out, subListing);
        } else {
            EXPECT_EQ(l.out, rootListing);
        }
    }
}

TEST(StampelLsListing, DamageIsReportedAndTheListingEnds) {
    // A directory entered twice (its entry points back at its parent's cluster), a chain that
    // loops onto itself, a first cluster beyond the volume, an unreadable sector.
    FatImage img(test::floppy144());
    auto a = img.addDirectory(FatImage::root, "A", packedStamp(1990, 1, 1, 0, 0, 0));
    std::size_t back = img.addFile(a, "BACK", packedStamp(1990, 1, 1, 0, 0, 0), 0x10, img.firstCluster(a));
    (void)back;
    auto loop = img.addDirectory(FatImage::root, "LOOP", packedStamp(1990, 1, 1, 0, 0, 0));
    for (int i = 0; i < 14; ++i) {  // fills its one cluster, so the walk reads on along the chain
        img.addFile(loop, "F" + std::to_string(i), packedStamp(1990, 1, 1, 0, 0, 0));
    }
    img.setFatEntry(img.firstCluster(loop), img.firstCluster(loop));
    img.addFile(FatImage::root, "FAR", packedStamp(1990, 1, 1, 0, 0, 0), 0x10, 0xFF0);
    Listing l = listBytes(img.bytes(), "", true);
    EXPECT_EQ(l.status, 0);
    EXPECT_EQ(l.err,
              "stampel-ls: \\A\\BACK: cluster 2 already listed, not entered again\n"
              "stampel-ls: \\LOOP: cluster chain loops back to cluster 3\n"
              "stampel-ls: \\FAR: first cluster 4080 is no data cluster, not entered\n");
    EXPECT_NE(l.out.find("Directory \\LOOP\n"), std::string::npos);

    Listing unreadable = listBytes(img.bytes(), "", true, img.firstSectorOfCluster(img.firstCluster(a)));
    EXPECT_EQ(unreadable.status, 2);
    EXPECT_NE(unreadable.err.find("stampel-ls: \\A: cluster 2: unreadable"), std::string::npos);
}

TEST(StampelLsListing, CaseFlagsShowTheNameOrTheExtensionInSmallLetters) {
    FatImage img(test::floppy144());
    const test::Stamp s = packedStamp(2000, 1, 1, 0, 0, 0);
    auto setFlags = [&](std::size_t at, std::uint8_t flags) { img.bytes()[at + 12] = flags; };
    auto loader = img.addDirectory(FatImage::root, "LOADER", s);
    img.addFile(loader, "ARCH.CON", s);
    setFlags(img.addFile(FatImage::root, "README.TXT", s), 0x10);
    setFlags(img.addFile(FatImage::root, "NOTES.MD", s), 0x18);
    setFlags(img.addFile(FatImage::root, "LOWER.TXT", s), 0x08);
    setFlags(img.addFile(FatImage::root, "CAFE1.TXT", s), 0x08);
    img.bytes()[img.addFile(FatImage::root, "\x90T\x80.TXT", s) + 12] = 0x08;  // only A to Z
    // The directory entry of LOADER is the first of the root.
    std::size_t loaderAt = std::size_t{img.firstRootSector()} * 512;
    setFlags(loaderAt, 0x08);
    Listing l = listBytes(img.bytes(), "", true);
    EXPECT_EQ(l.out,
              "Directory \\\n"
              "2000-01-01 00:00:00  <DIR>       ----  loader\n"
              "2000-01-01 00:00:00           0  ---A  README.txt\n"
              "2000-01-01 00:00:00           0  ---A  notes.md\n"
              "2000-01-01 00:00:00           0  ---A  lower.TXT\n"
              "2000-01-01 00:00:00           0  ---A  cafe1.TXT\n"
              "2000-01-01 00:00:00           0  ---A  \u00C9t\u00C7.TXT\n"
              "\n"
              "Directory \\loader\n"
              "2000-01-01 00:00:00  <DIR>       ----  .\n"
              "2000-01-01 00:00:00  <DIR>       ----  ..\n"
              "2000-01-01 00:00:00           0  ---A  ARCH.CON\n");
    EXPECT_EQ(listBytes(img.bytes(), "LOADER/arch.con", false).status, 0);
}

TEST(StampelLsListing, TheVolumeHeadingTakesTheRootsLabelAndTheSerialNumber) {
    FatImage img = sampleFloppy();
    auto heading = [](const std::vector<std::uint8_t>& bytes) {
        host::VolumeGeometry volume;
        std::string reason;
        EXPECT_TRUE(host::decodeBootSector(bytes, volume, reason)) << reason;
        test::MemorySectorSource source(bytes, volume.bytesPerSector);
        return host::ls::volumeHeading(source, host::volumeLayout(volume));
    };
    EXPECT_EQ(heading(img.bytes()), "Volume DEMODISK, serial number 1234-5678");
    // Without the root's label entry the boot sector's "NO NAME" is no label either.
    std::size_t labelAt = std::size_t{img.firstRootSector()} * 512;
    img.bytes()[labelAt] = 0xE5;
    EXPECT_EQ(heading(img.bytes()), "Volume without a label, serial number 1234-5678");
    std::copy_n("BOOTLABEL  ", 11, img.bytes().begin() + 43);
    EXPECT_EQ(heading(img.bytes()), "Volume BOOTLABEL, serial number 1234-5678");
    img.bytes()[38] = 0;  // no extended signature: neither serial nor label in the boot sector
    EXPECT_EQ(heading(img.bytes()), "Volume without a label, no serial number");
}

TEST(StampelLsListing, LongNamesNeedTheirChecksumAndEveryPiece) {
    FatImage img(test::floppy144());
    img.addLongNamed(FatImage::root, "A rather long name for a file.text", "ARATHE~1.TEX",
                     packedStamp(2000, 1, 1, 0, 0, 0));
    std::size_t orphanAt = img.addLongNamed(FatImage::root, "Orphan", "ORPHAN.TXT",
                                            packedStamp(2000, 1, 1, 0, 0, 0));
    img.bytes()[orphanAt] = 'X';  // the short name no longer matches the checksum
    Listing l = listBytes(img.bytes(), "", false);
    EXPECT_EQ(l.out,
              "Directory \\\n"
              "2000-01-01 00:00:00           0  ---A  ARATHE~1.TEX  A rather long name for a file.text\n"
              "2000-01-01 00:00:00           0  ---A  XRPHAN.TXT\n");
}

TEST(StampelLsListing, NamesShowAsGlyphsNeverAsControls) {
    FatImage img(test::floppy144());
    // Short name bytes ESC, 82h (e acute) and E5h given as 05h; a long name with ESC, a C1
    // control and a lone surrogate.
    img.addFile(FatImage::root, std::string("\x1B" "[2J\x82X  TXT", 11), packedStamp(2000, 1, 1, 0, 0, 0));
    img.addFile(FatImage::root, std::string("\x05" "BC     TXT", 11), packedStamp(2000, 1, 1, 0, 0, 0));
    std::size_t at = img.addLongNamed(FatImage::root, std::string("a\x1B[31mb\x9B") + "c", "LONG.TXT",
                                      packedStamp(2000, 1, 1, 0, 0, 0));
    // A lone high surrogate in place of the last character, the ninth unit (at byte 20).
    img.bytes()[at - 32 + 20] = 0x00;
    img.bytes()[at - 32 + 21] = 0xD8;
    Listing l = listBytes(img.bytes(), "", false);
    EXPECT_EQ(l.out,
              "Directory \\\n"
              "2000-01-01 00:00:00           0  ---A  \u2190[2J\u00E9X.TXT\n"
              "2000-01-01 00:00:00           0  ---A  \u03C3BC.TXT\n"
              "2000-01-01 00:00:00           0  ---A  LONG.TXT  a\u2190[31mb\uFFFD\uFFFD\n");
    EXPECT_EQ(l.out.find('\x1B'), std::string::npos);
}

// ---- Agreement with mdir on images that mtools builds ----

// One entry as both listings can show it: directory, short name, size or <DIR>, date, hour,
// minute, long name.
using Row = std::tuple<std::string, std::string, std::string, std::string, int, int, std::string>;

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.pop_back();
    std::size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? "" : s.substr(b);
}

std::vector<Row> parseMdir(const std::string& text) {
    std::vector<Row> rows;
    std::istringstream in(text);
    std::string line, dir;
    bool inDir = false;
    while (std::getline(in, line)) {
        if (line.rfind("Total files listed", 0) == 0) break;
        if (line.rfind("Directory for ::", 0) == 0) {
            dir = line.substr(16);
            inDir = true;
            continue;
        }
        if (!inDir || line.empty() || line[0] == ' ') continue;
        std::string base = trim(line.substr(0, 8)), ext = trim(line.substr(9, 3));
        std::istringstream rest(line.substr(12));
        std::string size, date, time;
        rest >> size >> date >> time;
        std::string longName;
        std::getline(rest, longName);
        int h = std::stoi(time.substr(0, time.find(':'))), m = std::stoi(time.substr(time.find(':') + 1));
        // mdir shows a short name in lower case where the entry's case flags (byte 12) ask
        // for it, and so does the listing.
        std::string shortName = ext.empty() ? base : base + "." + ext;
        rows.emplace_back(dir, shortName, size, date, h, m, trim(longName));
    }
    return rows;
}

// Our headings name directories by their short names, mdir's by their long names: each
// directory row tells how its path reads in mdir's terms.
std::vector<Row> parseOwn(const std::string& text) {
    std::vector<Row> rows;
    std::map<std::string, std::string> asMdirShows{{"\\", "/"}};
    std::istringstream in(text);
    std::string line, heading, dir;
    while (std::getline(in, line)) {
        if (line.rfind("Volume ", 0) == 0) continue;  // the volume's heading
        if (line.rfind("Directory ", 0) == 0) {
            heading = line.substr(10);
            dir = asMdirShows.at(heading);
            continue;
        }
        if (line.empty()) continue;
        std::string size = trim(line.substr(21, 10));
        if (size == "<VOL>") continue;  // mdir shows the label in its heading instead
        std::string names = line.substr(39);
        std::size_t gap = names.find("  ");
        std::string shortName = names.substr(0, gap);
        std::string longName = gap == std::string::npos ? "" : names.substr(gap + 2);
        if (size == "<DIR>" && shortName != "." && shortName != "..") {
            asMdirShows[(heading == "\\" ? "" : heading) + "\\" + shortName] =
                (dir == "/" ? "" : dir) + "/" + (longName.empty() ? shortName : longName);
        }
        rows.emplace_back(dir, shortName, size, line.substr(0, 10), std::stoi(line.substr(11, 2)),
                          std::stoi(line.substr(14, 2)), longName);
    }
    return rows;
}

using test::CommandRun;

// Runs command through the shell with standard error folded into the output.
CommandRun run(const std::string& command) { return test::runShell(command + " 2>&1"); }

std::string mustRun(const std::string& command) {
    CommandRun r = run(command);
    EXPECT_EQ(r.status, 0) << command << "\n" << r.out;
    return r.out;
}

const std::string mtoolsEnv = "export MTOOLS_SKIP_CHECK=1 LC_ALL=C TZ=UTC; ";

class MtoolsImage : public ::testing::Test {
protected:
    void SetUp() override {
        if (run("command -v mdir && command -v mkfs.fat && command -v sfdisk").status != 0) {
            GTEST_SKIP() << "mtools, mkfs.fat or sfdisk not installed";
        }
    }
    std::string at(const std::string& name) const { return test::shellQuote(dir.file(name)); }
    // Fills the volume (an mtools image name, "@@OFFSET" allowed) with files of chosen stamps,
    // some with long names and one hidden, in a few levels of directories.
    void populate(const std::string& volume) {
        std::string i = " -i " + volume + " ";
        mustRun(mtoolsEnv + "cd " + test::shellQuote(dir.path()) + " && printf abc > f && "
                "touch -d '1998-05-12 09:30:17' f && mcopy -m" + i + "f ::/README.TXT && "
                "touch -d '2003-11-30 23:59:59' f && mcopy -m" + i + "f '::/Long file name.text' && "
                "mmd" + i + "::/SUB ::/SUB/DEEP '::/Mixed Case Dir' && "
                "touch -d '1980-01-01 00:00:00' f && mcopy -m" + i + "f ::/SUB/X.C && "
                "touch -d '2099-12-31 12:01:02' f && mcopy -m" + i + "f ::/SUB/DEEP/LAST && "
                "touch -d '2010-07-04 07:04:00' f && mcopy -m" + i + "f ::/SUB/HID.DEN && "
                "mattrib" + i + "+h ::/SUB/HID.DEN && "
                "head -c 70000 /dev/zero > big && touch -d '1999-12-31 23:58:00' big && "
                "mcopy -m" + i + "big '::/Mixed Case Dir/big one.bin'");
    }
    // listing: what stampel-ls printed for the volume, recursively. Returns the number of
    // entries compared.
    std::size_t expectSameAsMdir(const std::string& volume, const std::string& listing) {
        CommandRun mdir = run(mtoolsEnv + "cd " + test::shellQuote(dir.path()) +
                              " && mdir -/ -a -i " + volume + " ::");
        auto got = parseOwn(listing);
        if (mdir.status != 0) {
            // mdir -/ fails on a volume without a single entry.
            EXPECT_TRUE(got.empty()) << mdir.out << "\n" << listing;
            return 0;
        }
        auto expected = parseMdir(mdir.out);
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << mdir.out << "\n" << listing;
        return expected.size();
    }
    // The serial number as mdir shows it: "1234-ABCD".
    std::string serialOf(const std::string& volume) {
        std::string out = mustRun(mtoolsEnv + "cd " + test::shellQuote(dir.path()) + " && mdir -i " + volume + " ::");
        const std::string tag = "Volume Serial Number is ";
        std::size_t at = out.find(tag);
        return at == std::string::npos ? "?" : out.substr(at + tag.size(), 9);
    }
    Listing listInMemory(const std::string& name, std::string_view path = "", bool recursive = true) {
        return listBytes(test::readFile(dir.file(name)), path, recursive);
    }
    test::TempDir dir;
};

TEST_F(MtoolsImage, Fat12FloppyListsAsMdirShowsIt) {
    mustRun("mkfs.fat -C -n DEMO " + at("floppy.img") + " 1440");
    populate("floppy.img");
    Listing own = listInMemory("floppy.img");
    EXPECT_EQ(own.status, 0);
    EXPECT_EQ(own.err, "");
    EXPECT_GT(expectSameAsMdir("floppy.img", own.out), 10u);
    EXPECT_NE(own.out.find("<VOL>       ----  DEMO\n"), std::string::npos) << own.out;
    // The seconds, which mdir does not show: mtools keeps the even second at or below.
    Listing last = listInMemory("floppy.img", "SUB/DEEP/LAST", false);
    EXPECT_EQ(last.out, "Directory \\SUB\\DEEP\n2099-12-31 12:01:02           3  ---A  LAST\n");
}

TEST_F(MtoolsImage, Fat16VolumeListsAsMdirShowsIt) {
    mustRun("mkfs.fat -F 16 -s 1 -C " + at("fat16.img") + " 4200");
    populate("fat16.img");
    Listing own = listInMemory("fat16.img");
    EXPECT_EQ(own.status, 0);
    EXPECT_EQ(own.err, "");
    EXPECT_GT(expectSameAsMdir("fat16.img", own.out), 10u);
}

// FAT32: the root directory is a chain, first clusters have a high word; the command lists it
// from the extended parameter block, as mdir lists it, also with the second FAT active.
TEST_F(MtoolsImage, Fat32VolumeListsAsMdirShowsIt) {
    mustRun("mkfs.fat -F 32 -s 1 -n BIGDISK -C " + at("fat32.img") + " 33792 2>/dev/null");
    populate("fat32.img");
    mustRun("cd " + test::shellQuote(dir.path()) + " && mkdir r && for i in $(seq 1 30); do "
            "echo $i > \"r/root file with a long name $i.txt\"; done && " + mtoolsEnv +
            "mcopy -i fat32.img r/* ::/");
    const std::string ls = std::string(STAMPEL_LS_BINARY) + " -r ";
    CommandRun own = run(ls + at("fat32.img"));
    EXPECT_EQ(own.status, 0) << own.out;
    EXPECT_GT(expectSameAsMdir("fat32.img", own.out), 40u);
    EXPECT_NE(own.out.find("<VOL>       ----  BIGDISK\n"), std::string::npos) << own.out;
    CommandRun last = run(std::string(STAMPEL_LS_BINARY) + " " + at("fat32.img") + " SUB/DEEP/LAST");
    EXPECT_EQ(last.out, "Volume BIGDISK, serial number " + serialOf("fat32.img") + "\n\n"
                        "Directory \\SUB\\DEEP\n2099-12-31 12:01:02           3  ---A  LAST\n");
    // Mirroring off, the second FAT active and the first one blanked: the listing is the same.
    std::vector<std::uint8_t> bytes = test::readFile(dir.file("fat32.img"));
    host::VolumeGeometry g;
    std::string reason;
    ASSERT_TRUE(host::decodeBootSector(bytes, g, reason)) << reason;
    store16(bytes, host::bpb::extFlags, host::extflags::mirroringOff | 1);
    std::fill_n(bytes.begin() + std::ptrdiff_t{g.reservedSectors} * g.bytesPerSector,
                std::size_t{g.sectorsPerFat} * g.bytesPerSector, std::uint8_t{0});
    test::writeFile(dir.file("second.img"), bytes);
    EXPECT_EQ(run(ls + at("second.img")).out, own.out);
}

// The short names in the case mdir shows them (mmd and mcopy set the case flags of a name that
// is all small or all capital letters in each part), and the heading's label and serial number
// as mdir shows them, on FAT12, FAT16 and FAT32 volumes with and without a label.
TEST_F(MtoolsImage, CaseFlagsAndTheVolumeHeadingAsMdirShowsThem) {
    struct Case {
        const char* name;
        std::string make;  // the mkfs.fat options
        const char* label; // as mdir and the heading show it; nullptr: none
    };
    const Case cases[] = {
        {"FAT12 with a label", "-F 12 -n ESP -i 1234ABCD", "ESP"},
        {"FAT16 without a label", "-F 16 -i 0BADF00D", nullptr},
        {"FAT32 with a label", "-F 32 -s 1 -n BIG32 -i DEADBEEF", "BIG32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string image = at("case.img");
        mustRun("rm -f " + image + " && mkfs.fat " + c.make + " -C " + image + " 40000 && cd " +
                test::shellQuote(dir.path()) + " && printf x > f && " + mtoolsEnv + "mmd -i case.img ::loader ::EFI && " +
                mtoolsEnv + "mcopy -i case.img f ::README.txt && " + mtoolsEnv + "mcopy -i case.img f ::loader/notes.md && " +
                mtoolsEnv + "mcopy -i case.img f ::lower.TXT");
        CommandRun r = run(std::string(STAMPEL_LS_BINARY) + " -r " + image);
        ASSERT_EQ(r.status, 0) << r.out;
        std::string expected = std::string(c.label ? std::string("Volume ") + c.label : "Volume without a label") +
                               ", serial number " + serialOf("case.img") + "\n\n";
        EXPECT_EQ(r.out.substr(0, expected.size()), expected);
        EXPECT_EQ(expectSameAsMdir("case.img", r.out), 9u);
        for (const char* shown : {"  loader\n", "  README.txt\n", "  lower.TXT\n", "Directory \\loader\n", "  notes.md\n"}) {
            EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\n" << r.out;
        }
    }
}

// The command itself, on a disk that sfdisk partitions: a FAT12 first and a FAT16 second
// partition, each listed by number and by offset as mdir lists it by offset.
TEST_F(MtoolsImage, CommandListsPartitionsOfAnSfdiskDisk) {
    std::string disk = at("disk.img");
    mustRun("truncate -s 40M " + disk + " && printf 'label: dos\\nstart=2048, size=16384, type=1\\n"
            "start=18432, size=40960, type=6\\n' | sfdisk -q " + disk);
    mustRun("mkfs.fat -F 12 -C " + at("p1.img") + " 8192 && mkfs.fat -F 16 -C " + at("p2.img") +
            " 20480");
    populate("p1.img");
    populate("p2.img");
    mustRun("dd if=" + at("p1.img") + " of=" + disk + " bs=512 seek=2048 conv=notrunc status=none && "
            "dd if=" + at("p2.img") + " of=" + disk + " bs=512 seek=18432 conv=notrunc status=none");
    const std::string ls = STAMPEL_LS_BINARY;
    const std::string before = mustRun("md5sum < " + disk);
    struct Case {
        std::string volume;      // as stampel-ls takes it
        std::string mtoolsName;  // the same volume for mdir
    };
    const Case cases[] = {
        {"disk.img@1", "disk.img@@1M"},
        {"disk.img@2", "disk.img@@9M"},
        {"disk.img@@9M", "disk.img@@9M"},
        {"disk.img", "disk.img@@1M"},  // the first FAT partition
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        CommandRun r = run(ls + " -r " + test::shellQuote(dir.file(c.volume)));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_GT(expectSameAsMdir(c.mtoolsName, r.out), 10u);
    }
    CommandRun one = run(ls + " " + test::shellQuote(dir.file("disk.img@2")) + " 'Mixed Case Dir/BIG ONE.BIN'");
    EXPECT_EQ(one.out, "Volume without a label, serial number " + serialOf("p2.img") + "\n\n"
                       "Directory \\MIXEDC~1\n1999-12-31 23:58:00       70000  ---A  BIGONE~1.BIN  big one.bin\n");
    // Only read: the disk is the same afterwards.
    EXPECT_EQ(mustRun("md5sum < " + disk), before);
}

// The damaged volumes of another FAT tool's test suite: every one lists as mdir lists it,
// whatever its damage, but the FAT32 ones with too few clusters for FAT32, which are refused.
TEST_F(MtoolsImage, PeerImagesListAsMdirShowsThem) {
    // Beside the source tree, or one level further up from a git worktree.
    std::string peers = STAMPEL_SOURCE_DIR "/../shared/peer-images/dosfstools";
    if (run("test -d " + test::shellQuote(peers)).status != 0) {
        peers = STAMPEL_SOURCE_DIR "/../../shared/peer-images/dosfstools";
    }
    if (run("test -d " + test::shellQuote(peers) + " && command -v xxd").status != 0) {
        GTEST_SKIP() << "no peer images or no xxd";
    }
    std::string names = mustRun("cd " + test::shellQuote(peers) + " && ls *.xxd");
    std::istringstream in(names);
    std::string name;
    int compared = 0;
    while (std::getline(in, name)) {
        SCOPED_TRACE(name);
        std::string image = name.substr(0, name.size() - 4) + ".img";
        mustRun("xxd -r " + test::shellQuote(peers + "/" + name) + " " + at(image));
        CommandRun r = run(std::string(STAMPEL_LS_BINARY) + " -r " + at(image));
        if (r.status == 1) {
            EXPECT_NE(r.out.find("is too few for FAT32"), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.status, 0) << r.out;
            expectSameAsMdir(image, r.out);
            ++compared;
        }
        mustRun("rm " + at(image));
    }
    EXPECT_GE(compared, 30);
}

TEST(StampelLsCommand, RefusalsAndTheirStatus) {
    test::TempDir dir;
    FatImage img = sampleFloppy();
    img.save(dir.file("f.img"));
    test::writeFile(dir.file("zero.img"), std::vector<std::uint8_t>(1474560, 0));
    const std::string ls = STAMPEL_LS_BINARY;
    const std::string f = test::shellQuote(dir.file("f.img"));
    // The root's label entry, and the serial number the fixture builder writes.
    const std::string heading = "Volume DEMODISK, serial number 1234-5678\n\n";
    struct Case {
        std::string arguments;
        int status;
        std::string outputStart;
    };
    const Case cases[] = {
        {"", 1, "stampel-ls: no image given\n"},
        {"-x " + f, 1, "stampel-ls: unknown option -x\n"},
        {f + " A B", 1, "stampel-ls: too many arguments\n"},
        {test::shellQuote(dir.file("missing.img")), 1, "stampel-ls: "},
        {test::shellQuote(dir.file("zero.img")), 1, "stampel-ls: "},
        {f + " NOPE", 1, "stampel-ls: NOPE: no such file or directory\n"},
        {f + " SUB/HIDDEN.SYS", 0, heading + "Directory \\SUB\n2107-12-31 23:59:58           7  -HS-  HIDDEN.SYS\n"},
        {"-- " + f + " SUB/HIDDEN.SYS", 0, heading + "Directory \\SUB\n"},
        {"--help", 0, "Usage: stampel-ls"},
        {"--version", 0, "stampel-ls "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        CommandRun r = run(ls + " " + c.arguments);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_EQ(r.out.substr(0, c.outputStart.size()), c.outputStart) << r.out;
    }
}

}  // namespace
}  // namespace stampel
