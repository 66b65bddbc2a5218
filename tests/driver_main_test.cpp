// The whole program in process, from the command tail to the end: the typical run and the
// options that steer the walk.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/le.h"
#include "driver/driver.h"
#include "fat/entry.h"
#include "support/program_run.h"
#include "support/scripted_machine.h"
#include "support/walk_run.h"
#include "tools/fat_image.h"

namespace stampel {
namespace {

using test::FatImage;
using test::packedStamp;

// notes and deep are byte offsets of directory entries within img, so a test reads a stamp word
// at, for example, notes + fat::entry::time.
struct Work {
    FatImage img{test::floppy144()};
    std::size_t notes = 0, sub = 0, deep = 0, readme = 0;
};

Work buildWork() {
    Work w;
    w.img.addFile(FatImage::root, "ROOT.TXT", packedStamp(1997, 1, 2, 3, 4, 6));
    auto work = w.img.addDirectory(FatImage::root, "WORK", packedStamp(1997, 1, 2, 3, 4, 6));
    // The day rounding case needs a file dated in a month of 30 days, which April gives. README,
    // with no extension, falls outside *.txt but belongs to a target that names the whole
    // directory.
    w.notes = w.img.addFile(work, "NOTES.TXT", packedStamp(1997, 4, 15, 9, 30, 10));
    w.readme = w.img.addFile(work, "README", packedStamp(1997, 4, 15, 9, 30, 10));
    auto sub = w.img.addDirectory(work, "SUB", packedStamp(1997, 1, 2, 3, 4, 6));
    w.sub = std::size_t{w.img.firstSectorOfCluster(w.img.firstCluster(work))} * 512 + 3 * 32;
    w.deep = w.img.addFile(sub, "DEEP.TXT", packedStamp(1998, 2, 3, 4, 5, 6));
    return w;
}

// Results are copied out of the scripted machine, because that machine is local to runMain and
// gone when the checks run.
struct MainRun {
    int code = -1;
    std::string out, con;
    std::vector<std::uint8_t> image;
    int keysRead = 0;
};

// The caller's image stays untouched, since the run works on the machine's drive C. That leaves a
// before and an after to compare.
MainRun runMain(const std::vector<std::uint8_t>& image, const std::string& tail, std::vector<KeyPress> keys = {}) {
    test::ScriptedMachine m;
    m.mapDrive('C', image);
    m.tail = tail;
    for (KeyPress k : keys) m.keys.push_back(k);
    MainRun r;
    // stampelMain hands back no code itself; runBody runs it on the machine and returns the exit
    // code.
    r.code = test::runBody(m, [] { stampelMain(HostRequests{}); });
    r.out = m.out;
    r.con = m.con;
    r.image = m.image('C');
    r.keysRead = m.keysRead;
    return r;
}

// The last lines of standard output, the walk's own, after the echo of the settings.
std::vector<std::string> walkLines(const std::string& out) {
    std::vector<std::string> lines = test::outputLines(out);
    // The search starts at the third line because the banner is followed by an empty line of its
    // own. The next empty line ends the settings echo. The output must hold at least two lines, or
    // begin() + 2 would pass the end; with no second empty line the result is empty.
    auto blank = std::find(lines.begin() + 2, lines.end(), std::string());
    return std::vector<std::string>(blank == lines.end() ? lines.end() : blank + 1, lines.end());
}

TEST(WalkMain, TypicalRun) {
    Work w = buildWork();
    MainRun r = runMain(w.img.bytes(), " /s t=12:00 c:\\work\\*.txt");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.con, "");
    EXPECT_TRUE(r.out.starts_with("Stampel v" STAMPEL_VERSION "\r\n")) << r.out;
    EXPECT_NE(r.out.find("Recursing into subdirectories\r\n"), std::string::npos);
    // Each name is padded with blanks to 14 characters: NOTES.TXT has 9 and gets 5, DEEP.TXT has 8
    // and gets 6.
    EXPECT_EQ(walkLines(r.out), (std::vector<std::string>{"C:\\WORK\\NOTES.TXT     ", "C:\\WORK\\SUB\\DEEP.TXT      "}));
    EXPECT_TRUE(test::onlyStampsDiffer(w.img.bytes(), r.image, {w.notes, w.deep}));
    // A FAT time word holds the hour from bit 11 up, so 12:00:00 is 12 << 11 = 24576. The old 30
    // minutes and 10 seconds must both be gone, although the command line gives no seconds.
    EXPECT_EQ(load16(r.image, w.notes + fat::entry::time), 12 << 11);
    EXPECT_EQ(load16(r.image, w.notes + fat::entry::date), load16(w.img.bytes(), w.notes + fat::entry::date));
    EXPECT_EQ(load16(r.image, w.deep + fat::entry::time), 12 << 11);
}

TEST(WalkMain, OptionsSteerTheWalk) {
    struct Case {
        const char* name;
        const char* tail;
        std::vector<KeyPress> keys;
        std::vector<std::string> lines;
        bool imageUnchanged;
    };
    const std::string prompt = "Change? Yes,No,All,Exit: ";
    // In the confirm case the first file is declined and Exit is pressed at the second, so there
    // is no accepted change to write and the image must stay as it was. In the day rounding case
    // the file's own month, April, limits 31 to 30, and the message comes before the file's line.
    const Case cases[] = {
        {"preview", " /n /s t=12:00 c:\\work\\*.txt", {},
         {"C:\\WORK\\NOTES.TXT     ", "C:\\WORK\\SUB\\DEEP.TXT      "}, true},
        {"directories only", " /d t=12:00 c:\\work\\*.*", {},
         {"C:\\WORK\\.             ", "C:\\WORK\\..            ", "C:\\WORK\\SUB           "}, false},
        {"confirm, No then Exit", " /c /s t=12:00 c:\\work\\*.txt", {{'n', 0}, {'e', 0}},
         {"C:\\WORK\\NOTES.TXT     " + prompt + "No",
          "C:\\WORK\\SUB\\DEEP.TXT      " + prompt + "Writing previous changes and exiting"},
         true},
        {"day rounding", " day=31 c:\\work\\notes.txt", {},
         {"Rounding day down - 31 > 30 days in month 4", "C:\\WORK\\NOTES.TXT     "}, false},
        {"a directory as target without a final name", " t=12:00 c:\\work\\", {},
         {"C:\\WORK\\.             ", "C:\\WORK\\..            ", "C:\\WORK\\NOTES.TXT     ",
          "C:\\WORK\\README        ", "C:\\WORK\\SUB           "},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Work w = buildWork();
        MainRun r = runMain(w.img.bytes(), c.tail, c.keys);
        EXPECT_EQ(r.code, 0) << r.con;
        EXPECT_EQ(walkLines(r.out), c.lines) << r.out;
        // Equality works both ways: a prompt too many would read more keys than scripted, a prompt
        // too few would leave one unread.
        EXPECT_EQ(r.keysRead, static_cast<int>(c.keys.size()));
        if (c.imageUnchanged) {
            EXPECT_EQ(r.image, w.img.bytes());
        } else {
            // The first check shows that the run wrote something, the second that the writing
            // stayed within stamp bytes.
            EXPECT_NE(r.image, w.img.bytes());
            EXPECT_TRUE(test::onlyStampBytesDiffer(w.img.bytes(), r.image));
        }
    }
}

}  // namespace
}  // namespace stampel
