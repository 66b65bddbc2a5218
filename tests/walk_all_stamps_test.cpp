// --all-stamps: the creation stamp (bytes 13 to 17) and the last-access date (bytes 18, 19) take
// the new stamp along with the write stamp, each clamped on its own under --clamp; without the
// option only the write stamp moves. Checked in the change engine, in stampel-ls's long form,
// through the binary on volumes that mkfs.fat and mtools made, and on two images of one tree
// built at different times, which the option makes byte for byte the same.

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "base/le.h"
#include "fat/entry.h"
#include "host/host_options.h"
#include "fat/stamp_text.h"
#include "ls/format.h"
#include "support/interop_run.h"
#include "support/program_run.h"
#include "support/scripted_machine.h"
#include "tools/fat_image.h"
#include "walk/change_engine.h"

namespace stampel {
namespace {

using test::Stamp;

const std::string P = "C:\\";
const std::string prompt = "Change? Yes,No,All,Exit: ";

// The three stamps of an entry.
struct EntryStamps {
    Stamp written;
    Stamp created;
    std::uint8_t hundredths = 0;
    std::uint16_t accessed = 0;
};

// A file entry A.TXT with the stamps given and a mark in every byte that no stamp owns.
std::array<std::uint8_t, 32> entryWith(const EntryStamps& s) {
    std::array<std::uint8_t, 32> e{};
    std::string name = test::entryName("A.TXT");
    std::copy(name.begin(), name.end(), e.begin());
    e[fat::entry::attribute] = 0x20;
    e[12] = 0x18;
    store8(e, fat::entry::creationHundredths, s.hundredths);
    store16(e, fat::entry::creationTime, s.created.time);
    store16(e, fat::entry::creationDate, s.created.date);
    store16(e, fat::entry::accessDate, s.accessed);
    store16(e, fat::entry::firstClusterHigh, 0xA5A5);
    store16(e, fat::entry::time, s.written.time);
    store16(e, fat::entry::date, s.written.date);
    store16(e, fat::entry::firstCluster, 0x0123);
    store32(e, fat::entry::fileSize, 0x89ABCDEF);
    return e;
}

struct EveryStampCase {
    const char* name;
    bool allStamps;
    bool clamp;
    std::uint8_t key;  // 0: no /c
    EntryStamps before;
    std::string out;   // after the prefix and the padded name
    EntryStamps after;
};

TEST(AllStamps, EachStampMovesOnItsOwnAndAnyMoveIsAChange) {
    const DateSpec request{2001, 3, 2, 13, 45, 10, {}};
    // The stamps as the words FAT stores: hour, minute, seconds / 2 and years since 1980,
    // month, day.
    const Stamp n{(13 << 11) | (45 << 5) | 5, (21 << 9) | (3 << 5) | 2};
    const Stamp old{(9 << 11) | (30 << 5) | 8, (18 << 9) | (5 << 5) | 12};
    const Stamp late{(3 << 11) | (4 << 5) | 3, (44 << 9) | (1 << 5) | 2};
    const Stamp sameDayEarlier{8 << 11, (21 << 9) | (3 << 5) | 2};
    const Stamp zero{0, 0};
    const EveryStampCase cases[] = {
        {"without the option only the write stamp moves", false, false, 0,
         {old, late, 57, late.date}, "", {n, late, 57, late.date}},
        {"without the option a write stamp already new is No change", false, false, 0,
         {n, late, 57, late.date}, "No change", {n, late, 57, late.date}},
        {"every stamp takes the new one, hundredths 0", true, false, 0,
         {old, late, 57, old.date}, "", {n, n, 0, n.date}},
        {"a creation stamp alone that differs is a change", true, false, 0,
         {n, old, 0, n.date}, "", {n, n, 0, n.date}},
        {"hundredths alone that differ are a change", true, false, 0,
         {n, n, 1, n.date}, "", {n, n, 0, n.date}},
        {"an access date alone that differs is a change", true, false, 0,
         {n, n, 0, old.date}, "", {n, n, 0, n.date}},
        {"all three already new is No change", true, false, 0,
         {n, n, 0, n.date}, "No change", {n, n, 0, n.date}},
        {"clamp keeps an earlier write stamp and clamps the later creation and access", true, true, 0,
         {old, late, 99, late.date}, "", {old, n, 0, n.date}},
        {"clamp with all three earlier is No change", true, true, 0,
         {old, old, 150, old.date}, "No change", {old, old, 150, old.date}},
        {"clamp keeps an empty creation stamp and access date", true, true, 0,
         {late, zero, 0, 0}, "", {n, zero, 0, 0}},
        {"clamp takes hundredths past the new second as later", true, true, 0,
         {n, n, 150, n.date}, "", {n, n, 0, n.date}},
        {"clamp keeps an access date on the new stamp's day", true, true, 0,
         {late, sameDayEarlier, 0, n.date}, "", {n, sameDayEarlier, 0, n.date}},
        {"clamp without the option leaves the later creation stamp", false, true, 0,
         {late, late, 3, late.date}, "", {n, late, 3, late.date}},
        {"one question for all three, Yes", true, false, 'y',
         {old, late, 57, old.date}, prompt + "Yes", {n, n, 0, n.date}},
        {"one question for all three, No", true, false, 'n',
         {old, late, 57, old.date}, prompt + "No", {old, late, 57, old.date}},
        {"no question when only the write stamp could move and it cannot", true, true, 'y',
         {old, old, 0, old.date}, "No change", {old, old, 0, old.date}},
    };
    for (const EveryStampCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedMachine m;
        if (c.key != 0) m.keys.push_back({c.key, 0});
        std::array<std::uint8_t, 32> entry = entryWith(c.before);
        bool changed = false;
        test::runBody(m, [&] {
            settings() = Settings{};
            settings().confirmEach = c.key != 0;
            DateSpec ruled = request;
            ruled.rule = StampRule{c.clamp, c.allStamps};
            EntryLine line(P);
            changeEntry(DirEntry(std::span<std::uint8_t, 32>(entry)), StampRequest(ruled), changed, line);
        });
        EXPECT_EQ(m.out, P + "A.TXT         " + c.out + "\r\n");
        EXPECT_EQ(entry, entryWith(c.after));
        EXPECT_EQ(changed, c.out.empty() || c.out.ends_with("Yes"));
        EXPECT_EQ(m.keysRead, c.key != 0 && c.out != "No change" ? 1 : 0);
    }
    settings() = Settings{};
}

TEST(AllStamps, IsAHostOptionWithoutValue) {
    auto parse = [](std::vector<const char*> argv, host::HostOptions& o, std::string& error) {
        argv.insert(argv.begin(), "stampel");
        return host::parseHostOptions(static_cast<int>(argv.size()), argv.data(), o, error);
    };
    host::HostOptions o;
    std::string error;
    ASSERT_TRUE(parse({"/s"}, o, error));
    EXPECT_FALSE(o.allStamps);
    ASSERT_TRUE(parse({"--all-stamps", "--clamp", "/s", "C:\\*.*"}, o, error));
    EXPECT_TRUE(o.allStamps);
    EXPECT_TRUE(o.clamp);
    EXPECT_EQ(o.commandTail, "/s C:\\*.*");
    EXPECT_FALSE(parse({"/s", "--all-stamps"}, o, error));
    EXPECT_EQ(error, "--all-stamps comes after the program's parameters; host options go first");
    EXPECT_FALSE(parse({"--all-stamps=yes"}, o, error));
}

TEST(AllStamps, LongListingShowsTheCreationStampToTheHundredthAndTheAccessDate) {
    host::ls::ListedEntry e;
    std::string name = test::entryName("BOOTX64.EFI");
    std::copy(name.begin(), name.end(), e.name.begin());
    e.attributes = 0x20;
    e.size = 1234;
    Stamp written{(10 << 11) | (20 << 5) | 15, (35 << 9) | (6 << 5) | 15};
    Stamp created{(10 << 11) | (20 << 5) | 14, (35 << 9) | (6 << 5) | 15};
    e.time = written.time;
    e.date = written.date;
    e.creationTime = created.time;
    e.creationDate = created.date;
    e.creationHundredths = 137;  // 1.37 s past the even second
    e.accessDate = (36 << 9) | (2 << 5) | 29;
    EXPECT_EQ(host::ls::entryLine(e, true),
              "2015-06-15 10:20:30  2015-06-15 10:20:29.37  2016-02-29        1234  ---A  BOOTX64.EFI");
    EXPECT_EQ(host::ls::entryLine(e), "2015-06-15 10:20:30        1234  ---A  BOOTX64.EFI");
    e.creationHundredths = 0;
    EXPECT_EQ(fat::creationText(e.creationDate, e.creationTime, 0), "2015-06-15 10:20:28.00");
    // An empty stamp shows as stored.
    EXPECT_EQ(fat::creationText(0, 0, 0), "1980-00-00 00:00:00.00");
    EXPECT_EQ(fat::dateText(0), "1980-00-00");
}

// ---- Through the binary, on volumes that mkfs.fat and mtools made ----

using test::TempDir;
using test::shellIn;
using test::shellQuote;

struct MadeVolume {
    const char* name;
    const char* make;  // shell command that formats "volume.img"
};

void PrintTo(const MadeVolume& v, std::ostream* os) { *os << v.name; }

class AllStampsVolume : public testing::TestWithParam<MadeVolume> {};

TEST_P(AllStampsVolume, ChecksOut) {
    if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    TempDir scratch;
    test::VolumeUnderTest v;
    v.image = scratch.file("volume.img");
    v.stamps = test::StampBytes::all;
    test::ProcessResult made =
        shellIn(scratch.path(), std::string(GetParam().make) + " >/dev/null; " + test::treeScript(v.image, 6));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ASSERT_EQ(test::fsckFindings(v.image), "");
    test::checkedRun(v, scratch);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AllStampsVolume,
    testing::Values(MadeVolume{"Floppy1440", "mformat -C -f 1440 -v FLOPPY -i volume.img ::"},
                    MadeVolume{"Fat16_16MB", "mkfs.fat -F 16 -n HARDDISK -C volume.img 16384"},
                    MadeVolume{"Fat12_Sector4096", "mkfs.fat -F 12 -S 4096 -C volume.img 16384"},
                    // Bytes 20 and 21, between the access date and the write stamp, hold the
                    // high word of the first cluster here: they must stay.
                    MadeVolume{"Fat32_33MB", "mkfs.fat -F 32 -s 1 -n FAT32VOL -C volume.img 33792"}),
    [](const testing::TestParamInfo<MadeVolume>& p) { return std::string(p.param.name); });

// The same tree put on two volumes by mtools at two different clock times.
void makeTwin(const TempDir& scratch, const std::string& image, const std::string& clock) {
    const std::string q = shellQuote(image);
    const std::string mt = "SOURCE_DATE_EPOCH=" + clock + " TZ=UTC ";
    test::ProcessResult made = shellIn(
        scratch.path(),
        "mkfs.fat -F 12 -i 12345678 -C " + q + " 1440 >/dev/null; printf 'boot' > f; "
        "TZ=UTC touch -d '2011-04-05 06:07:08' kept; " +
            mt + "mmd -i " + q + " ::/EFI ::/EFI/BOOT; " + mt + "mcopy -i " + q + " f ::/EFI/BOOT/BOOTX64.EFI; " +
            mt + "mcopy -m -i " + q + " kept ::/EFI/KEPT.CFG; " + mt + "mlabel -N 12345678 -i " + q + " ::ESP");
    ASSERT_EQ(made.exitCode, 0) << made.err;
}

TEST(AllStamps, MakesTwoBuildsOfOneTreeTheSame) {
    if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    TempDir scratch;
    const std::string first = scratch.file("first.img");
    const std::string second = scratch.file("second.img");
    makeTwin(scratch, first, "1700000000");   // 2023-11-14 22:13:20 UTC
    makeTwin(scratch, second, "1700086461");  // a day, an hour, a minute and a second later
    ASSERT_NE(test::readFile(first), test::readFile(second));
    const std::vector<std::uint8_t> firstBuilt = test::readFile(first);
    const std::vector<std::uint8_t> secondBuilt = test::readFile(second);

    struct Variant {
        const char* name;
        std::vector<std::string> hostOptions;
        bool same;
    };
    const Variant variants[] = {
        {"the write stamp alone leaves the creation stamps apart", {}, false},
        {"every stamp", {"--all-stamps"}, true},
        {"every stamp, clamped", {"--all-stamps", "--clamp"}, true},
    };
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.name);
        test::writeFile(first, firstBuilt);
        test::writeFile(second, secondBuilt);
        for (const std::string& image : {first, second}) {
            std::vector<std::string> args{STAMPEL_BINARY, "--drive", "C=" + image};
            args.insert(args.end(), variant.hostOptions.begin(), variant.hostOptions.end());
            args.insert(args.end(), {"--", "/s", "C:\\*.*"});
            test::ProcessResult r = test::runProcess(args, {"SOURCE_DATE_EPOCH=1600000000", "TZ=UTC"});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(test::fsckFindings(image), "");
        }
        EXPECT_EQ(test::readFile(first) == test::readFile(second), variant.same);
        test::ImageDiff diff = test::compareImages(firstBuilt, test::readFile(first),
                                                   variant.hostOptions.empty() ? test::StampBytes::writeOnly
                                                                               : test::StampBytes::all);
        EXPECT_TRUE(diff.foreignBytes.empty()) << "byte " << diff.foreignBytes.front();
    }

    // The long listing shows the three stamps that the run set, and the clamped file kept its own.
    test::ProcessResult listed = test::runProcess({STAMPEL_LS_BINARY, "-l", first, "EFI"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("2011-04-05 06:07:08  2011-04-05 06:07:08.00  2011-04-05           0  ---A  KEPT.CFG"),
              std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("2020-09-13 12:26:40  2020-09-13 12:26:40.00  2020-09-13  <DIR>       ----  BOOT"),
              std::string::npos)
        << listed.out;
}

TEST(AllStamps, PreviewWritesNothingAndUndoPutsEveryStampBack) {
    if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    TempDir scratch;
    const std::string image = scratch.file("esp.img");
    makeTwin(scratch, image, "1700000000");
    const std::vector<std::uint8_t> built = test::readFile(image);
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {STAMPEL_BINARY, "--drive", "C=" + image, "--all-stamps"});
        return test::runProcess(args, {"SOURCE_DATE_EPOCH=1600000000", "TZ=UTC"});
    };

    test::ProcessResult preview = run({"--", "/s", "/n", "C:\\*.*"});
    ASSERT_EQ(preview.exitCode, 0) << preview.err;
    EXPECT_EQ(test::readFile(image), built);

    const std::string log = scratch.file("run.undo");
    test::ProcessResult real = run({"--undo-log", log, "--", "/s", "C:\\*.*"});
    ASSERT_EQ(real.exitCode, 0) << real.err;
    std::vector<test::EntryLine> lines = test::entryLines(real.out);
    std::vector<test::EntryLine> previewed = test::entryLines(preview.out);
    ASSERT_EQ(previewed.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(previewed[i].path, lines[i].path);
        EXPECT_TRUE(previewed[i].changed) << previewed[i].path;
        EXPECT_TRUE(lines[i].changed) << lines[i].path;
    }
    test::ImageDiff diff = test::compareImages(built, test::readFile(image), test::StampBytes::all);
    EXPECT_TRUE(diff.foreignBytes.empty());
    EXPECT_EQ(diff.changedSlots.size(), lines.size());

    test::ProcessResult undo = test::runProcess({STAMPEL_BINARY, "--undo", log});
    ASSERT_EQ(undo.exitCode, 0) << undo.err;
    EXPECT_EQ(test::readFile(image), built);
}

}  // namespace
}  // namespace stampel
