/*
 * Runs the whole program on a small disk image and finds out from the changed directory entries
 * which target the command line selected. Most tests go the same way: build the image, map it as
 * drive C, set the tail and current directory, run, then compare the image before and after. Other
 * tests cover the choice between help and work, and the set-up at the start of a run. Settings,
 * name pattern and paging are program state that is still readable after a run, so tests can
 * inspect it and must not let one run leak into the next.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/le.h"
#include "console/paging.h"
#include "fat/entry.h"
#include "machine/exit_codes.h"
#include "support/driver_run.h"
#include "tools/fat_image.h"
#include "walk/name_pattern.h"

namespace stampel {
namespace {

using Lines = std::vector<std::string>;
using Names = std::set<std::string>;

// The tests set the year 2000 or the time 12:00, both different from this stamp, so a selected
// entry shows up as changed.
const test::Stamp oldStamp = test::packedStamp(1998, 5, 12, 9, 30, 0);

// Root: WORK, ROOT.TXT, LONGFILE.HTM, LONGFILE.HTX; WORK: NOTES.TXT, A.DOC, SUB; SUB: X.TXT.
test::FatImage sampleImage() {
    test::FatImage img(test::floppy144());
    auto work = img.addDirectory(test::FatImage::root, "WORK", oldStamp);
    img.addFile(test::FatImage::root, "ROOT.TXT", oldStamp);
    // These two names differ in the last letter of the extension alone. A long name such as
    // longfilename.html must be cut to the first and must not match the second.
    img.addFile(test::FatImage::root, "LONGFILE.HTM", oldStamp);
    img.addFile(test::FatImage::root, "LONGFILE.HTX", oldStamp);
    img.addFile(work, "NOTES.TXT", oldStamp);
    img.addFile(work, "A.DOC", oldStamp);
    auto sub = img.addDirectory(work, "SUB", oldStamp);
    img.addFile(sub, "X.TXT", oldStamp);
    return img;
}

// The entries whose 32 bytes differ between the images, by their stored 11-byte name (without
// trailing blanks). Only their stamp bytes may differ.
Names changedEntries(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after) {
    Names names;
    // FAT directory entries lie at multiples of 32 bytes, so stepping through the whole image
    // meets each one without following clusters. Blocks of file data or FAT sectors are compared
    // too, and a change there fails the byte check below. after must be at least as long as
    // before.
    for (std::size_t entry = 0; entry + 32 <= before.size(); entry += 32) {
        bool differs = false;
        for (std::size_t i = 0; i < 32; ++i) {
            if (before[entry + i] == after[entry + i]) continue;
            differs = true;
            // Bytes 22 and 23 of an entry hold the time, 24 and 25 the date.
            EXPECT_TRUE(i >= 22 && i <= 25) << "byte " << i << " of the entry at " << entry;
        }
        if (!differs) continue;
        std::string name(before.begin() + static_cast<std::ptrdiff_t>(entry),
                         before.begin() + static_cast<std::ptrdiff_t>(entry + 11));
        // Blanks inside the name stay, so NOTES.TXT is reported as "NOTES   TXT". For a name of
        // blanks alone, npos + 1 wraps to 0 and the result is empty. Equal names from different
        // directories merge in the set.
        names.insert(name.substr(0, name.find_last_not_of(' ') + 1));
    }
    return names;
}

struct TargetCase {
    const char* name;
    const char* tail;
    const char* currentDirectory;  // of drive C
    Names changed;
};

TEST(DriverTarget, TheExpandedPathSelectsTheEntries) {
    // Without recursion the root's entries include WORK but nothing inside it.
    const Names rootEntries = {"WORK", "ROOT    TXT", "LONGFILEHTM", "LONGFILEHTX"};
    // The "." and ".." entries of a subdirectory are stamped like the others when its whole
    // contents are the target.
    const Names workEntries = {".", "..", "NOTES   TXT", "A       DOC", "SUB"};
    const TargetCase cases[] = {
        {"no directory: the current directory itself", "year=2000", "WORK\\SUB", {"SUB"}},
        {"no directory at the root: every root entry", "year=2000", "", rootEntries},
        {"a directory without backslash", "year=2000 C:\\WORK", "", {"WORK"}},
        {"a directory with backslash", "year=2000 C:\\WORK\\", "", workEntries},
        {"drive alone: its current directory", "year=2000 C:", "WORK", workEntries},
        {"drive root", "year=2000 C:\\", "WORK", rootEntries},
        {"long name and extension cut", "year=2000 c:\\longfilename.html", "", {"LONGFILEHTM"}},
        {"pattern in a directory", "year=2000 c:\\work\\*.txt", "", {"NOTES   TXT"}},
        {"recursion below the target", "/s year=2000 c:\\work\\*.txt", "",
         {"NOTES   TXT", "X       TXT"}},
        {"dot-dot resolved", "year=2000 \\work\\sub\\..", "", {"WORK"}},
        {"relative to the current directory", "year=2000 sub\\x.txt", "WORK", {"X       TXT"}},
        {"preview writes nothing", "/n year=2000 C:\\", "", {}},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::FatImage img = sampleImage();
        test::ScriptedMachine m;
        m.mapDrive('C', img.bytes());
        // Index 3 is drive C, counted from 1 for A:.
        m.currentDirs[3] = c.currentDirectory;
        m.tail = c.tail;
        EXPECT_EQ(test::runStampel(m), exitcode::success);
        EXPECT_TRUE(m.con.empty()) << m.con;
        EXPECT_EQ(changedEntries(img.bytes(), m.image('C')), c.changed);
    }
}

// An empty name after the last backslash becomes *.*; otherwise the upper-case name and extension
// are the pattern.
TEST(DriverTarget, PatternHandedToTheWalk) {
    struct Case {
        const char* tail;
        const char* pattern;
    } cases[] = {
        {"C:\\", "*.*"}, {"C:\\WORK\\", "*.*"}, {"C:\\LETTERS", "LETTERS"},
        {"c:\\*.txt", "*.TXT"}, {"c:\\report.doc", "REPORT.DOC"}, {"c:\\a.b.c", "A.B.C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        test::FatImage img = sampleImage();
        test::ScriptedMachine m;
        m.mapDrive('C', img.bytes());
        // Preview mode suffices, because the pattern is set whether or not anything is written. No
        // entry has to match either: LETTERS is not on the disk.
        m.tail = std::string("/n ") + c.tail;
        test::runStampel(m);
        // Both sides are compared in the prepared form that makeNamePattern gives, not as text.
        EXPECT_EQ(namePattern(), makeNamePattern(c.pattern));
    }
}

// The typical run: /s t=12:00 c:\work\*.txt with writes enabled.
TEST(DriverTarget, TypicalRun) {
    test::FatImage img = sampleImage();
    test::ScriptedMachine m;
    m.mapDrive('C', img.bytes());
    m.tail = "/s t=12:00 c:\\work\\*.txt";
    EXPECT_EQ(test::runStampel(m), exitcode::success);
    Lines out = test::outputLines(m.out);
    // Stops the test before begin() + 7 could pass the end of a shorter output.
    ASSERT_GE(out.size(), 7u);
    // Banner and blank line, one line for the option, two for the time, one for the assumed
    // seconds, and the blank line that closes the echo.
    EXPECT_EQ(Lines(out.begin(), out.begin() + 7),
              (Lines{"Stampel v" STAMPEL_VERSION, "", "Recursing into subdirectories", "Setting HOUR=12",
                     "Setting MIN=00", "Assuming ss=00", ""}));
    ASSERT_EQ(out.size(), 9u);
    // The start is enough here, since padding follows the name.
    EXPECT_TRUE(out[7].starts_with("C:\\WORK\\NOTES.TXT"));
    EXPECT_TRUE(out[8].starts_with("C:\\WORK\\SUB\\X.TXT"));
    EXPECT_TRUE(m.con.empty());
    EXPECT_EQ(changedEntries(img.bytes(), m.image('C')), (Names{"NOTES   TXT", "X       TXT"}));
    // The time is 12:00:00; the date stays.
    std::size_t notes = m.image('C').size();
    // notes starts at the image size, which means not found. The loop puts the offset of the
    // matching entry there.
    for (std::size_t e = 0; e + 32 <= img.bytes().size(); e += 32) {
        if (std::string(img.bytes().begin() + static_cast<std::ptrdiff_t>(e),
                        img.bytes().begin() + static_cast<std::ptrdiff_t>(e + 11)) == "NOTES   TXT") {
            notes = e;
        }
    }
    // Must come before the two reads, which would otherwise run past the image if the entry was
    // not found.
    ASSERT_LT(notes, m.image('C').size());
    EXPECT_EQ(load16(m.image('C'), notes + fat::entry::time), 12 << 11);
    EXPECT_EQ(load16(m.image('C'), notes + fat::entry::date), oldStamp.date);
}

// A directory part of 67 characters and more: the target is the directory named, never the
// directory that a cut after 67 characters would leave (here SUB's parent).
TEST(DriverTarget, LongDirectoryPathIsNotCut) {
    test::FatImage img(test::floppy144());
    test::FatImage::DirId dir = test::FatImage::root;
    std::string path = "C:\\";
    // The lengths add up to 67: 3 for C:\, four times 12 + 1 for the first names, and 11 + 1 for
    // the last.
    for (const char* name : {"D1234567.EXT", "D2234567.EXT", "D3234567.EXT", "D4234567.EXT", "XXXXXXXX.XX"}) {
        dir = img.addDirectory(dir, name, oldStamp);
        path += std::string(name) + "\\";
    }
    // Guards the test itself: with another length the path would no longer end exactly at the cut
    // that is being tried.
    ASSERT_EQ(path.size(), 67u);
    // Also matches *.TXT, so a cut path would show up as a change to PARENT instead of CHILD.
    img.addFile(dir, "PARENT.TXT", oldStamp);
    auto sub = img.addDirectory(dir, "SUB", oldStamp);
    img.addFile(sub, "CHILD.TXT", oldStamp);
    test::ScriptedMachine m;
    m.mapDrive('C', img.bytes());
    m.tail = "year=2000 " + path + "SUB\\*.TXT";
    EXPECT_EQ(test::runStampel(m), exitcode::success);
    EXPECT_EQ(changedEntries(img.bytes(), m.image('C')), (Names{"CHILD   TXT"}));
    Lines out = test::outputLines(m.out);
    // Banner, blank line, one setting, blank line and the single file.
    ASSERT_EQ(out.size(), 5u);
    EXPECT_TRUE(out[4].starts_with(path + "SUB\\CHILD.TXT")) << out[4];
}

TEST(DriverTarget, RefusedDriveEndsWithCodeOne) {
    // Q: is a letter with no drive mapped, while 1 and @ are no letters at all. Path expansion
    // passes such a drive on unchanged, so the refusal comes later, but still before any disk
    // transfer.
    for (const char* tail : {"q:\\x", "1:", "@:"}) {
        SCOPED_TRACE(tail);
        test::FatImage img = sampleImage();
        test::ScriptedMachine m;
        m.mapDrive('C', img.bytes());
        m.tail = tail;
        EXPECT_EQ(test::runStampel(m), exitcode::refused);
        EXPECT_TRUE(m.con.starts_with("Invalid or network drive "));
        EXPECT_TRUE(m.transfers.empty());
        EXPECT_EQ(m.image('C'), img.bytes());
    }
}

TEST(DriverHelpGate, WhenTheSynopsisIsShown) {
    struct Case {
        const char* tail;
        bool help;
    } cases[] = {
        {"", true},        {"  \t ", true},         {"?", true},
        {"/?", true},      {"-?", true},            {"X?", true},
        {"/? /s hour=25", true},                    {"?hour=25", true},
        {"/s ?", false},   {"hour=5 /?", false},    {"/s", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        test::FatImage img = sampleImage();
        test::ScriptedMachine m;
        m.mapDrive('C', img.bytes());
        m.tail = std::string(c.tail);
        m.current = 2;
        int code = test::runStampel(m);
        Lines out = test::outputLines(m.out);
        ASSERT_GE(out.size(), 3u);
        EXPECT_EQ(out[0], "Stampel v" STAMPEL_VERSION);
        EXPECT_EQ(out[1], "");
        EXPECT_EQ(out[2] == "Synopsis:", c.help);
        if (c.help) {
            EXPECT_EQ(code, exitcode::success);
            // Two lines for the banner and 27 for the synopsis.
            EXPECT_EQ(out.size(), 29u);
            EXPECT_TRUE(m.transfers.empty());
            EXPECT_TRUE(m.con.empty());
        } else {
            EXPECT_EQ(m.out.find("Synopsis:"), std::string::npos);
        }
    }
}

// A run-time error after start-up is reported with the program's name and version; the console
// width is read before the banner; each run starts with fresh settings and paging.
TEST(DriverStartUp, ExitReportIsInstalledWithTheProgramInfo) {
    test::ScriptedMachine m;
    // A parameter is needed, since an empty tail would end in the help before any path is
    // expanded.
    m.tail = "/n";
    m.current = 250;  // no drive letter for it: the range check fails in the expansion
    // 201 is the run-time error code of a failed range check, and it becomes the exit code.
    EXPECT_EQ(test::runStampel(m), 201);
    EXPECT_NE(m.out.find("Stampel"), std::string::npos);
    // The banner writes the version after a plain "v", so this line can come from the error report
    // alone.
    EXPECT_NE(m.out.find("Version: " STAMPEL_VERSION "\r\n"), std::string::npos);
    EXPECT_NE(m.out.find("*** An error occurred ***"), std::string::npos);
}

TEST(DriverStartUp, ScreenWidthIsReadBeforeTheBanner) {
    // Limit 0: after the banner's two rows the empty line waits for a key; on a wider screen
    // the banner takes one row and the empty line would still be written.
    test::ScriptedMachine m;
    m.lastRow = 2;
    // The banner is longer than 12 characters and wraps onto a second row. The width must be known
    // by then for both rows to be counted.
    m.columns = 12;
    m.keys.push_back(KeyPress{27, 0});
    EXPECT_EQ(test::runStampel(m), exitcode::success);
    // Esc ends the program at the prompt, so the blank line after the banner is missing. The
    // prompt is 74 characters long and is wiped by stepping back, writing blanks and stepping back
    // again.
    EXPECT_EQ(m.out, "Stampel v" STAMPEL_VERSION "\r\n-- [Enter] & [Space]=line, [End]=continuous, [Esc]=exit, "
                     "[j] & [k]=line --" + std::string(74, '\b') + std::string(74, ' ') +
                     std::string(74, '\b'));
}

TEST(DriverStartUp, EachRunStartsFresh) {
    test::ScriptedMachine first;
    // Turns each of the four switches away from its default, so a value left over would show in
    // the second run.
    first.tail = "/n/d/c/s";
    first.lastRow = 0;
    // Character 0 with scan code 0x4F is the End key, which switches to continuous output and so
    // turns paging off.
    first.keys.push_back(KeyPress{0, 0x4F});
    test::FatImage img = sampleImage();
    first.mapDrive('C', img.bytes());
    test::runStampel(first);
    EXPECT_FALSE(pagingOn());

    test::ScriptedMachine second;
    second.mapDrive('C', img.bytes());
    second.tail = "year=2000 c:\\root.txt";
    EXPECT_EQ(test::runStampel(second), exitcode::success);
    // This depends on the reset too: with preview still on nothing would be written, and with
    // directories only still on the file would be passed over.
    EXPECT_EQ(changedEntries(img.bytes(), second.image('C')), (Names{"ROOT    TXT"}));
    EXPECT_EQ(settings().writesEnabled, 1);
    EXPECT_EQ(settings().includeFiles, 1);
    EXPECT_EQ(settings().confirmEach, 0);
    EXPECT_EQ(settings().recurse, 0);
    EXPECT_TRUE(pagingOn());
    EXPECT_EQ(pageLineCount(), 0);  // -2 and the two banner lines
}

}  // namespace
}  // namespace stampel
