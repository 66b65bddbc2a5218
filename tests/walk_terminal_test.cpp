// Every answer at the confirmation prompt typed on a terminal, with the real binary on an
// image file: what the screen shows and what reaches the image.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/le.h"
#include "fat/entry.h"
#include "support/files.h"
#include "support/fsck.h"
#include "support/pty_run.h"
#include "support/walk_run.h"
#include "tools/fat_image.h"

namespace stampel {
namespace {

using test::FatImage;
using test::packedStamp;

// Eight o'clock differs from the 12:00 the run sets, so the time field alone shows whether an
// entry was changed.
const test::Stamp oldStamp = packedStamp(1990, 6, 15, 8, 0, 0);
// Used twice: as part of the expected screen and as the text paired with each key in the test.
const std::string prompt = "Change? Yes,No,All,Exit: ";

// D1 in the root holds D2, which holds D3 with three files; DAFTER.TXT follows D1 in the root.
struct Nest {
    // Keeps the bytes from before the run. The program works on a saved copy, so this stays the
    // reference for the comparison.
    FatImage img{test::floppy144()};
    std::vector<std::size_t> entries;  // D1, D2, D3, DA, DB, DC, DAFTER in the order of prompts
};

// Byte offset of a 32-byte entry, counted from the start of the directory's first cluster. It does
// not follow the chain, so index must stay within that cluster. Index 2 is the first entry after
// "." and "..".
std::size_t slot(const FatImage& img, FatImage::DirId dir, int index) {
    return std::size_t{img.firstSectorOfCluster(img.firstCluster(dir))} * img.geometry().bytesPerSector +
           std::size_t(index) * 32;
}

// DAFTER.TXT is added right after D1 so that it takes the next root entry, yet its offset is
// pushed last: the walk goes through everything below D1 before it returns to the root.
Nest buildNest() {
    Nest n;
    auto d1 = n.img.addDirectory(FatImage::root, "D1", oldStamp);
    std::size_t after = n.img.addFile(FatImage::root, "DAFTER.TXT", oldStamp);
    auto d2 = n.img.addDirectory(d1, "D2", oldStamp);
    auto d3 = n.img.addDirectory(d2, "D3", oldStamp);
    n.entries = {std::size_t{n.img.firstRootSector()} * 512, slot(n.img, d1, 2), slot(n.img, d2, 2)};
    n.entries.push_back(n.img.addFile(d3, "DA.TXT", oldStamp));
    n.entries.push_back(n.img.addFile(d3, "DB.TXT", oldStamp));
    n.entries.push_back(n.img.addFile(d3, "DC.TXT", oldStamp));
    n.entries.push_back(after);
    return n;
}

// The last component is padded to 14 columns, so D1 has 12 spaces behind it and DA.TXT has 8. The
// order matches Nest::entries.
const std::vector<std::string> names = {"C:\\D1            ",         "C:\\D1\\D2            ",
                                        "C:\\D1\\D2\\D3            ",  "C:\\D1\\D2\\D3\\DA.TXT        ",
                                        "C:\\D1\\D2\\D3\\DB.TXT        ", "C:\\D1\\D2\\D3\\DC.TXT        ",
                                        "C:\\DAFTER.TXT    "};

struct TerminalCase {
    const char* name;
    bool preview;
    // May be shorter than the seven entries: after "a" no more prompts come, and an exit key ends
    // the walk.
    std::vector<std::string> keys;  // the bytes the terminal sends, one key per prompt
    std::string walkScreen;         // what follows the echo of the settings
    std::vector<bool> changed;      // by entry, in the order of prompts
};

std::vector<TerminalCase> cases() {
    const std::string exiting = "Writing previous changes and exiting\n";
    const std::vector<bool> none(7, false);
    // An exit keeps the earlier answers: four yes answers and then "e" leave four entries changed.
    // In preview mode Esc prints nothing after the prompt. An unknown key counts as no change and
    // prints neither an answer nor a line break, so the next name follows the prompt directly.
    return {
        {"y and Y, then e three levels down", false, {"y", "Y", "y", "y", "e"},
         names[0] + prompt + "Yes\n" + names[1] + prompt + "Yes\n" + names[2] + prompt + "Yes\n" + names[3] +
             prompt + "Yes\n" + names[4] + prompt + exiting,
         {true, true, true, true, false, false, false}},
        {"x", false, {"x"}, names[0] + prompt + exiting, none},
        {"Esc", false, {"\x1b"}, names[0] + prompt + exiting, none},
        {"Ctrl+C", false, {"\x03"}, names[0] + prompt + exiting, none},
        {"Esc in preview mode", true, {"y", "\x1b"}, names[0] + prompt + "Yes\n" + names[1] + prompt, none},
        {"n everywhere", false, std::vector<std::string>(7, "n"),
         names[0] + prompt + "No\n" + names[1] + prompt + "No\n" + names[2] + prompt + "No\n" + names[3] + prompt +
             "No\n" + names[4] + prompt + "No\n" + names[5] + prompt + "No\n" + names[6] + prompt + "No\n",
         none},
        {"a after an n", false, {"n", "a"},
         names[0] + prompt + "No\n" + names[1] + prompt + "Changing all remaining files\n" + names[2] + "\n" +
             names[3] + "\n" + names[4] + "\n" + names[5] + "\n" + names[6] + "\n",
         {false, true, true, true, true, true, true}},
        {"other keys, End among them, leave the line open", false, {"q", "\x1b[F", "\r", "E"},
         names[0] + prompt + names[1] + prompt + names[2] + prompt + names[3] + prompt + exiting, none},
    };
}

TEST(WalkTerminal, EveryAnswerTyped) {
    if (!test::toolPresent("fsck.fat")) GTEST_SKIP() << "fsck.fat missing";
    for (const TerminalCase& c : cases()) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because the run changes the image file.
        Nest n = buildNest();
        test::TempDir dir;
        const std::string image = dir.path() + "/nest.img";
        n.img.save(image);
        std::vector<test::PtyKey> keys;
        for (const std::string& k : c.keys) keys.push_back({prompt, k});
        std::vector<std::string> args = {STAMPEL_BINARY, "--drive", "C=" + image, "--now", "2001-02-03 04:05:06",
                                         "--"};
        if (c.preview) args.push_back("/n");
        // D*.* fits the seven names of the nest but not "." and "..", which therefore get no
        // prompt.
        for (const char* a : {"/c", "/s", "t=12:00", "C:\\D*.*"}) args.push_back(a);
        test::PtyOutcome o = test::runUnderPty(args, keys);
        EXPECT_EQ(o.exitCode, 0) << o.screen;
        const std::string echoEnd = "Assuming ss=00\n\n";
        // The echo of the settings comes before this text and is not compared. From here on the
        // screen must match to its last character.
        std::size_t walkStart = o.screen.find(echoEnd);
        ASSERT_NE(walkStart, std::string::npos) << o.screen;
        EXPECT_EQ(o.screen.substr(walkStart + echoEnd.size()), c.walkScreen);
        std::vector<std::uint8_t> after = test::readFile(image);
        std::vector<std::size_t> changedEntries;
        for (std::size_t i = 0; i < n.entries.size(); ++i) {
            // The hour sits in bits 11 to 15 of the time word, so 12:00:00 is 12 << 11 = 0x6000,
            // while the old 08:00:00 is 0x4000.
            bool isNoon = load16(after, n.entries[i] + fat::entry::time) == (12 << 11);
            EXPECT_EQ(isNoon, c.changed[i]) << "entry " << i;
            if (c.changed[i]) changedEntries.push_back(n.entries[i]);
        }
        // Catches stray writes: outside the stamps of the entries expected to change, the file
        // must still equal the image in memory.
        EXPECT_TRUE(test::onlyStampsDiffer(n.img.bytes(), after, changedEntries));
        EXPECT_TRUE(test::fsckReport(image).clean);
    }
}

}  // namespace
}  // namespace stampel
