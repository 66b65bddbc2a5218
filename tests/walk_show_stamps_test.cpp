// --show-stamps: an entry's line ends with its stamp before and after the change, with
// --all-stamps also the creation stamp and the last-access date; a "No change" line shows each
// stamp once, and the /c question follows the stamps on the same line. Without the option the
// lines are the program's own. Checked in the change engine and through the binary on a volume
// that mkfs.fat and mtools made, against mdir's stamps.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

#include "base/le.h"
#include "support/interop_run.h"
#include "support/program_run.h"
#include "support/scripted_machine.h"
#include "tools/fat_image.h"
#include "walk/change_engine.h"

namespace stampel {
namespace {

using test::packedStamp;
using test::Stamp;

// B.TXT with the write stamp, creation stamp and access date given.
std::array<std::uint8_t, 32> entryStamped(Stamp written, Stamp created, std::uint8_t hundredths,
                                          std::uint16_t accessed) {
    std::array<std::uint8_t, 32> e{};
    std::string name = test::entryName("B.TXT");
    std::copy(name.begin(), name.end(), e.begin());
    e[11] = 0x20;
    store8(e, 13, hundredths);
    store16(e, 14, created.time);
    store16(e, 16, created.date);
    store16(e, 18, accessed);
    store16(e, 22, written.time);
    store16(e, 24, written.date);
    return e;
}

TEST(ShowStamps, TheLineEndsWithTheStampsBeforeAndAfter) {
    const Stamp old = packedStamp(1998, 3, 4, 10, 0, 0);
    const Stamp made = packedStamp(1998, 3, 1, 9, 0, 2);
    const Stamp n = packedStamp(2001, 2, 3, 4, 5, 6);
    const Stamp late = packedStamp(2024, 1, 2, 3, 4, 6);
    const std::string prompt = "Change? Yes,No,All,Exit: ";
    struct Case {
        const char* name;
        StampRule rule;
        std::uint8_t key;  // 0: no /c
        Stamp written;
        std::string shown;  // after "C:\" and the name column
    };
    const Case cases[] = {
        {"without the option the line is the program's own", {false, false, false}, 0, old, ""},
        {"without the option No change stays alone", {false, false, false}, 0, n, "No change"},
        {"a change", {false, false, true}, 0, old, "1998-03-04 10:00:00 -> 2001-02-03 04:05:06"},
        {"No change shows the one stamp", {false, false, true}, 0, n, "No change 2001-02-03 04:05:06"},
        {"the question follows on the same line", {false, false, true}, 'y', old,
         "1998-03-04 10:00:00 -> 2001-02-03 04:05:06 " + prompt + "Yes"},
        {"every stamp", {false, true, true}, 0, old,
         "1998-03-04 10:00:00 -> 2001-02-03 04:05:06, created 1998-03-01 09:00:02.37 -> "
         "2001-02-03 04:05:06.00, accessed 1998-03-04 -> 2001-02-03"},
        {"a stamp that a clamp keeps is shown once", {true, true, true}, 0, late,
         "2024-01-02 03:04:06 -> 2001-02-03 04:05:06, created 1998-03-01 09:00:02.37, accessed 1998-03-04"},
    };
    const DateSpec request{2001, 2, 3, 4, 5, 6, {}};
    // The line of a directory keeps its prefix for every entry: two entries in turn, after the
    // root's and after a prefix of 255 characters, past which the stamps no longer fit the line
    // gathered for one write.
    const std::string longPrefix = "C:\\" + std::string(251, 'D') + "\\";
    for (const Case& c : cases) {
        for (const std::string& prefix : {std::string("C:\\"), longPrefix}) {
            SCOPED_TRACE(std::string(c.name) + ", prefix of " + std::to_string(prefix.size()));
            test::ScriptedMachine m;
            if (c.key != 0) m.keys.insert(m.keys.end(), {{c.key, 0}, {c.key, 0}});
            std::array<std::uint8_t, 32> first = entryStamped(c.written, made, 37, old.date);
            std::array<std::uint8_t, 32> second = first;
            bool changed = false;
            test::runBody(m, [&] {
                settings() = Settings{};
                settings().confirmEach = c.key != 0;
                DateSpec ruled = request;
                ruled.rule = c.rule;
                const StampRequest stampRequest(ruled);
                EntryLine line(prefix);
                changeEntry(DirEntry(std::span<std::uint8_t, 32>(first)), stampRequest, changed, line);
                changeEntry(DirEntry(std::span<std::uint8_t, 32>(second)), stampRequest, changed, line);
            });
            const std::string shown = prefix + "B.TXT         " + c.shown + "\r\n";
            EXPECT_EQ(m.out, shown + shown);
        }
    }
    settings() = Settings{};
}

// ---- Through the binary, on a volume that mkfs.fat and mtools made ----

TEST(ShowStamps, PreviewShowsWhatMdirShowsAndWhatTheRunWillWrite) {
    if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    test::TempDir scratch;
    test::VolumeUnderTest v;
    v.image = scratch.file("volume.img");
    v.target = "C:\\*.TXT";
    test::ProcessResult made = test::shellIn(
        scratch.path(), "mkfs.fat -C volume.img 1440 >/dev/null; printf x > f; "
                        "TZ=UTC touch -d '1998-03-04 10:00:00' f; mcopy -m -i volume.img f ::ONE.TXT; "
                        "TZ=UTC touch -d '2010-07-08 09:10:12' f; mcopy -m -i volume.img f ::TWO.TXT");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::vector<std::uint8_t> before = test::readFile(v.image);
    std::map<std::string, std::string> mdir = test::mdirStamps(v.image, "");

    std::vector<std::string> args{"--show-stamps", "--drive", "C=" + v.image, "--date-format", "dmy", "--", "/n"};
    args.insert(args.end(), test::newStampParts().begin(), test::newStampParts().end());
    args.push_back(v.target);
    test::ProcessResult preview = test::runStampel(args);
    ASSERT_EQ(preview.exitCode, 0) << preview.err;
    for (const char* name : {"ONE.TXT", "TWO.TXT"}) {
        SCOPED_TRACE(name);
        std::string line = "C:\\" + std::string(name) + std::string(14 - std::string(name).size(), ' ') +
                           mdir.at(name) + ":";
        std::size_t at = preview.out.find(line);
        ASSERT_NE(at, std::string::npos) << preview.out;
        std::string rest = preview.out.substr(at + line.size(), preview.out.find('\n', at) - at - line.size());
        EXPECT_EQ(rest.substr(2), std::string(" -> ") + test::newStampShown() + ":10");
    }
    EXPECT_EQ(test::readFile(v.image), before);

    // The run itself, checked as every run is; then each line says that nothing is left.
    test::checkedRun(v, scratch);
    args.erase(std::find(args.begin(), args.end(), "/n"));
    test::ProcessResult again = test::runStampel(args);
    EXPECT_NE(again.out.find(std::string("ONE.TXT       No change ") + test::newStampShown() + ":10\n"),
              std::string::npos)
        << again.out;
}

}  // namespace
}  // namespace stampel
