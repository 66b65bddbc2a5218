// --clamp: a stamp only ever moves earlier. The change engine leaves every entry whose new
// stamp is not earlier than its current one as "No change"; the host option switches it on;
// and on an mtools-built image with SOURCE_DATE_EPOCH set and no date parts, every stamp ends
// at or below the epoch, earlier ones stay, and a second run changes nothing.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "base/le.h"
#include "fat/entry.h"
#include "host/host_options.h"
#include "support/files.h"
#include "support/program_run.h"
#include "support/scripted_machine.h"
#include "tools/fat_image.h"
#include "walk/change_engine.h"

namespace stampel {
namespace {

using test::Stamp;

constexpr std::uint16_t K = keepField;
const std::string P = "C:\\";

// There is no expected stamp here: the test checks only that the stored stamp differs from before
// exactly when changed is true.
struct ClampCase {
    const char* name;
    Stamp before;
    DateSpec request;
    bool confirm;
    std::string out;
    bool changed;
};

// Each row runs with the clamp rule on. The date counts before the time: the 14th at 23:59:58 is
// earlier than the 15th at 12:00:00 and is written, while the 16th at 00:00:00 is later and is
// not.
TEST(Clamp, OnlyAnEarlierStampIsWritten) {
    const Stamp current{12 << 11, (21 << 9) | (6 << 5) | 15};  // 2001-06-15 12:00:00
    const std::string prompt = "Change? Yes,No,All,Exit: ";
    // In the last row the entry stores 15 for the seconds, which means 30. The requested 31 packs
    // to 31 / 2 = 15 as well, so both stamps are equal and there is nothing to write.
    const ClampCase cases[] = {
        {"later time, same day", current, {K, K, K, 13, 0, 0, {}}, false, P + "A.TXT         No change\r\n", false},
        {"the same stamp", current, {K, K, K, 12, 0, 0, {}}, false, P + "A.TXT         No change\r\n", false},
        {"earlier time", current, {K, K, K, 11, 59, 58, {}}, false, P + "A.TXT         \r\n", true},
        {"earlier day, later time", current, {K, K, 14, 23, 59, 58, {}}, false, P + "A.TXT         \r\n", true},
        {"later day, earlier time", current, {K, K, 16, 0, 0, 0, {}}, false, P + "A.TXT         No change\r\n", false},
        {"later year, everything else earlier", current, {2002, 1, 1, 0, 0, 0, {}}, false,
         P + "A.TXT         No change\r\n", false},
        {"later is not even asked about", current, {K, K, K, 13, 0, 0, {}}, true,
         P + "A.TXT         No change\r\n", false},
        {"earlier is asked about", current, {K, K, K, 11, 0, 0, {}}, true,
         P + "A.TXT         " + prompt + "Yes\r\n", true},
        {"an odd second stored one lower can make it equal", Stamp{(12 << 11) | 15, current.date},
         {K, K, K, K, K, 31, {}}, false, P + "A.TXT         No change\r\n", false},
    };
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedMachine m;
        DateSpec request = c.request;
        request.rule.clampToEarlier = true;
        // Queued for each row but needed only where the engine asks. A prompt for a later stamp
        // would appear in the output and fail the comparison.
        m.keys.push_back({'y', 0x15});
        std::array<std::uint8_t, 32> entry{};
        std::string name = test::entryName("A.TXT");
        std::copy(name.begin(), name.end(), entry.begin());
        entry[fat::entry::attribute] = 0x20;
        store16(entry, fat::entry::time, c.before.time);
        store16(entry, fat::entry::date, c.before.date);
        bool changed = false;
        test::runBody(m, [&] {
            settings() = Settings{};
            settings().confirmEach = c.confirm;
            EntryLine line(P);
            changeEntry(DirEntry(std::span<std::uint8_t, 32>(entry)), StampRequest(request), changed, line);
        });
        EXPECT_EQ(m.out, c.out);
        EXPECT_EQ(changed, c.changed);
        bool same = load16(entry, fat::entry::time) == c.before.time &&
                    load16(entry, fat::entry::date) == c.before.date;
        EXPECT_EQ(same, !c.changed);
    }
    settings() = Settings{};
}

TEST(Clamp, IsAHostOptionWithoutValue) {
    // The pointers are taken after the insert, which may move the strings, and stay valid during
    // the call because args is the lambda's own copy.
    auto parse = [](std::vector<std::string> args, host::HostOptions& o, std::string& error) {
        args.insert(args.begin(), "stampel");
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        return host::parseHostOptions(static_cast<int>(argv.size()), argv.data(), o, error);
    };
    host::HostOptions o;
    std::string error;
    ASSERT_TRUE(parse({"/s"}, o, error));
    // Checked before any call is given --clamp, since the same options object is used throughout.
    EXPECT_FALSE(o.clamp);
    ASSERT_TRUE(parse({"--clamp", "/s", "C:\\*.*"}, o, error));
    EXPECT_TRUE(o.clamp);
    // The tail holds the program's own parameters joined by a blank; the host option is left out
    // of it.
    EXPECT_EQ(o.commandTail, "/s C:\\*.*");
    // After the program's parameters have begun it is no longer taken, nor passed on.
    EXPECT_FALSE(parse({"--", "--clamp"}, o, error));
    EXPECT_EQ(error, "--clamp comes after the program's parameters; host options go first");
    EXPECT_FALSE(parse({"--clamp=yes"}, o, error));
}

// ---- Through the binary, on an image that mtools builds ----

using test::CommandRun;

CommandRun run(const std::string& command) { return test::runShell(command); }

// Each listed entry of stampel-ls -r: "DIRECTORY/NAME" and its stamp text.
std::vector<std::pair<std::string, std::string>> stampsOf(const std::string& listing) {
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(listing);
    std::string line, dir;
    while (std::getline(in, line)) {
        // A heading names the directory for the lines under it until the next heading; blank and
        // volume lines are skipped.
        if (line.rfind("Directory ", 0) == 0) {
            dir = line.substr(10);
        } else if (!line.empty() && line.rfind("Volume ", 0) != 0) {
            // The columns are fixed: the first 19 characters are the stamp, such as 2015-06-15
            // 10:20:30, and the name starts at 39. A line shorter than 39 characters would make
            // substr throw.
            out.emplace_back(dir + "/" + line.substr(39), line.substr(0, 19));
        }
    }
    return out;
}

TEST(Clamp, HoldsAnMtoolsImageAtTheEpoch) {
    if (run("command -v mcopy && command -v mkfs.fat >/dev/null").status != 0) {
        GTEST_SKIP() << "mtools or mkfs.fat not installed";
    }
    test::TempDir dir;
    const std::string esp = dir.file("esp.img");
    const std::string q = test::shellQuote(esp);
    // FAT time and date words carry no time zone, so mtools and touch both run in UTC; otherwise
    // the listed times would shift away from those in the table.
    const std::string mt = "MTOOLS_SKIP_CHECK=1 TZ=UTC ";
    const std::string f = test::shellQuote(dir.file("f"));
    // Files on both sides of the epoch (2015-06-15 10:20:31 UTC, an odd second) and one on it;
    // the directories get the time of the build, long after it.
    std::string make = "mkfs.fat -F 16 -s 1 -n ESP -C " + q + " 4200 >/dev/null && printf x > " + f +
                       " && " + mt + "mmd -i " + q + " ::/EFI ::/EFI/BOOT ::/LOADER && ";
    // FAT stores even seconds only, so the epoch's 31 ends up as 30. The file at 30 must therefore
    // stay, and the one at 32, a single step later, must move.
    const std::pair<const char*, const char*> files[] = {
        {"1998-05-12 09:30:16", "::/OLD.TXT"},
        {"2015-06-15 10:20:30", "::/EFI/ONTIME.CFG"},
        {"2015-06-15 10:20:32", "::/EFI/BOOT/JUSTLATE.EFI"},
        {"2024-01-02 03:04:06", "::/EFI/BOOT/Boot loader.efi"},
        {"1985-01-01 00:00:00", "::/LOADER/ANCIENT.CONF"},
    };
    for (const auto& [when, path] : files) {
        // One scratch file is touched and copied in turn, and -m makes mcopy carry over its
        // modification time. The && after each step stops the chain at the first failure; the
        // final true closes it.
        make += "TZ=UTC touch -d '" + std::string(when) + "' " + f + " && " + mt + "mcopy -m -i " + q +
                " " + f + " '" + path + "' && ";
    }
    ASSERT_EQ(run(make + "true").status, 0);

    const std::string ls = std::string(STAMPEL_LS_BINARY) + " -r " + q;
    // The quotes around the pattern keep the shell from expanding it, and -- separates the host
    // options from the program's parameters.
    const std::string clamp = "SOURCE_DATE_EPOCH=1434363631 " + std::string(STAMPEL_BINARY) +
                              " --drive C=" + q + " --clamp -- /s 'C:\\*.*'";
    const std::vector<std::uint8_t> original = test::readFile(esp);
    auto before = stampsOf(run(ls).out);
    ASSERT_GT(before.size(), 12u);

    CommandRun first = run(clamp + " 2>&1");
    ASSERT_EQ(first.status, 0) << first.out;
    EXPECT_NE(first.out.find("Setting date/time to 10:20:31 15-6-2015 (h:m:s d-m-y)"), std::string::npos)
        << first.out;
    auto after = stampsOf(run(ls).out);
    ASSERT_EQ(after.size(), before.size());
    // Zero-padded text with the year first sorts in time order, so the comparisons below can work
    // on plain strings.
    const std::string epoch = "2015-06-15 10:20:30";
    int clamped = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(before[i].first);
        EXPECT_EQ(after[i].first, before[i].first);
        EXPECT_LE(after[i].second, epoch);
        if (before[i].second <= epoch) {
            EXPECT_EQ(after[i].second, before[i].second);
        } else {
            EXPECT_EQ(after[i].second, epoch);
            ++clamped;
        }
    }
    // Those are 1 + 9 + 2 = 12 entries, so the bound leaves some room while still proving that
    // stamps were moved.
    EXPECT_GE(clamped, 9);  // the volume label, three directories with their "." and "..", two files
    // Only stamp bytes changed, and the volume stays clean.
    const std::vector<std::uint8_t> clampedBytes = test::readFile(esp);
    // Directory entries start at multiples of 32 in the image, so the offset modulo 32 is the
    // position within an entry, and 22 to 25 are its time and date.
    for (std::size_t offset : test::differingOffsets(original, clampedBytes)) {
        EXPECT_TRUE(offset % 32 >= 22 && offset % 32 < 26) << "byte " << offset;
    }
    if (run("command -v fsck.fat >/dev/null").status == 0) {
        EXPECT_EQ(run("fsck.fat -n " + q + " >/dev/null 2>&1").status, 0);
    }

    CommandRun second = run(clamp + " 2>&1");
    ASSERT_EQ(second.status, 0) << second.out;
    std::istringstream lines(second.out);
    std::string line;
    int entries = 0;
    while (std::getline(lines, line)) {
        // Other messages, such as the line that reports the date being set, do not start with the
        // drive path.
        if (line.rfind("C:\\", 0) != 0) continue;
        ++entries;
        EXPECT_TRUE(line.ends_with("No change")) << line;
    }
    // Without this count, a run that printed no entry lines at all would pass the loop above.
    EXPECT_EQ(entries, static_cast<int>(before.size()));
    EXPECT_EQ(test::readFile(esp), clampedBytes);
}

}  // namespace
}  // namespace stampel
