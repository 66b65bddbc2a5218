// What a script sees of a run through the real binary: a target directory that is not there,
// a target that matches nothing, a switch the program does not know and /c without a terminal
// each give their exit code and one line on standard error, and leave the image as it was;
// the runs beside them that find their target still change it.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/interop_run.h"

namespace stampel {
namespace {

using test::TempDir;

struct OutcomeCase {
    const char* name;
    std::vector<std::string> args;  // after --drive C=IMAGE
    int exitCode;
    const char* err;  // standard error, exactly
    bool writes;      // the image changes (only in stamp bytes)
};

const char* const strayRefused = "Invalid option -H\nValid options are /S,/N,/D and /C\nAborting\n";

const OutcomeCase outcomeCases[] = {
    {"MissingDirectory", {"t=12:00", "C:\\NODIR\\*.*"}, 1, "stampel: C:\\NODIR: no such directory\n", false},
    {"MissingDirectoryBelowOne", {"/s", "t=12:00", "C:\\DIR\\NODIR\\SUB\\*.*"}, 1,
     "stampel: C:\\DIR\\NODIR: no such directory\n", false},
    {"FileWhereADirectoryIsNamed", {"t=12:00", "C:\\A.TXT\\*.*"}, 1, "stampel: C:\\A.TXT: no such directory\n", false},
    {"WildcardDirectoryLeadsNowhere", {"t=12:00", "C:\\D*\\NODIR\\*.*"}, 1,
     "stampel: C:\\DIR\\NODIR: no such directory\n", false},
    {"MissingCurrentDirectory", {"--cd", "C:\\DIR\\NODIR", "t=12:00"}, 1,
     "stampel: C:\\DIR\\NODIR: no such directory\n", false},
    {"MissingCurrentDirectoryWithAbsoluteTarget", {"--cd", "C:\\NODIR", "t=12:00", "C:\\*.*"}, 1,
     "stampel: C:\\NODIR: no such directory\n", false},
    {"NoEntryMatched", {"t=12:00", "C:\\NOSUCH.*"}, 0, "stampel: no entry matched C:\\NOSUCH.*\n", false},
    {"NoEntryMatchedInTheWholeTree", {"/s", "t=12:00", "C:\\NOSUCH.*"}, 0,
     "stampel: no entry matched C:\\NOSUCH.*\n", false},
    {"DirectoriesOnlyAndOnlyFilesMatch", {"/d", "t=12:00", "C:\\*.TXT"}, 0, "stampel: no entry matched C:\\*.TXT\n",
     false},
    {"NoEntryInADirectoryNamedWithItsBackslash", {"t=12:00", "C:\\DIR\\SUB\\X*.*"}, 0,
     "stampel: no entry matched C:\\DIR\\SUB\\X*.*\n", false},
    {"StrayHyphenSwitch", {"-h", "C:\\*.*"}, 1, strayRefused, false},
    {"StraySwitchAfterOptions", {"/s", "-h", "t=12:00", "C:\\*.*"}, 1, strayRefused, false},
    {"StraySlashWord", {"/help", "C:\\*.*"}, 1, "Invalid option /HELP\nValid options are /S,/N,/D and /C\nAborting\n",
     false},
    {"StraySwitchBeforeAReference", {"-v", "file=C:\\NOSUCH", "C:\\*.*"}, 1,
     "Invalid option -V\nValid options are /S,/N,/D and /C\nAborting\n", false},
    {"LoneStraySwitchIsTheTarget", {"t=12:00", "/x"}, 0, "stampel: no entry matched C:\\/X\n", false},
    {"ConfirmWithoutATerminal", {"/c", "t=12:00", "C:\\*.*"}, 1,
     "stampel: /c asks at the terminal, and there is none\n", false},
    {"ConfirmInACombinedParameter", {"/s/c", "t=12:00", "C:\\*.*"}, 1,
     "stampel: /c asks at the terminal, and there is none\n", false},
    {"SynopsisAsksNoKey", {"/?", "/c"}, 0, "", false},
    // The runs that find their target.
    {"DirectoryFound", {"t=12:00", "C:\\DIR\\*.*"}, 0, "", true},
    {"OneWildcardBranchHasTheDirectory", {"t=12:00", "C:\\D*\\SUB\\*.*"}, 0, "", true},
    {"CurrentDirectoryFound", {"--cd", "C:\\DIR", "t=12:00", "*.TXT"}, 0, "", true},
    {"SwitchInsideATargetIsNoOption", {"t=12:00", "C:\\DIR\\B.TXT"}, 0, "", true},
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class InteropOutcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(InteropOutcome, ExitCodeLineAndImage) {
    if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    const OutcomeCase& c = GetParam();
    TempDir scratch;
    test::ProcessResult made = test::shellIn(
        scratch.path(),
        "mkfs.fat -C vol.img 1440 >/dev/null; echo a > a.txt; mmd -i vol.img ::DIR ::DIR/SUB ::DATA;"
        " mcopy -i vol.img a.txt ::A.TXT; mcopy -i vol.img a.txt ::DIR/B.TXT");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    test::VolumeUnderTest v;
    v.image = scratch.file("vol.img");
    const std::vector<std::uint8_t> before = test::readFile(v.image);

    test::ProcessResult r = test::runOn(v, c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_EQ(r.err, c.err);
    const std::vector<std::uint8_t> after = test::readFile(v.image);
    if (!c.writes) {
        EXPECT_EQ(after, before);
        EXPECT_TRUE(test::entryLines(r.out).empty()) << r.out;
        return;
    }
    test::ImageDiff diff = test::compareImages(before, after);
    EXPECT_TRUE(diff.foreignBytes.empty());
    EXPECT_FALSE(diff.changedSlots.empty());
}

// The two other forms of --now name the same moment as the form with a blank: the three images
// come out byte for byte the same, with 12:00:00 on 2000-01-01 in the entry.
TEST(InteropOutcomeNow, IsoFormAndSecondsInUtcGiveTheSameStamp) {
    if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    TempDir scratch;
    test::ProcessResult made = test::shellIn(
        scratch.path(), "mkfs.fat -C vol.img 1440 >/dev/null; echo a > a.txt; mcopy -i vol.img a.txt ::A.TXT");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::vector<std::uint8_t> before = test::readFile(scratch.file("vol.img"));
    std::vector<std::vector<std::uint8_t>> images;
    for (const char* now : {"2000-01-01 12:00:00", "2000-01-01T12:00:00", "@946728000"}) {
        SCOPED_TRACE(now);
        test::writeFile(scratch.file("vol.img"), before);
        test::ProcessResult r = test::runStampel({"--now", now, "--drive", "C=" + scratch.file("vol.img"), "C:\\A.TXT"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        images.push_back(test::readFile(scratch.file("vol.img")));
        test::ImageDiff diff = test::compareImages(before, images.back());
        EXPECT_TRUE(diff.foreignBytes.empty());
        ASSERT_EQ(diff.changedSlots.size(), 1u);
        std::span<const std::uint8_t> entry(images.back().data() + diff.changedSlots[0], 32);
        EXPECT_EQ(load16(entry, 22), 12 << 11);
        EXPECT_EQ(load16(entry, 24), ((2000 - 1980) << 9) | (1 << 5) | 1);
    }
    EXPECT_EQ(images[1], images[0]);
    EXPECT_EQ(images[2], images[0]);
}

// The root of FAT32 is a cluster chain, walked by another loop: its misses are told the same.
TEST(InteropOutcomeFat32, MissingDirectoryAndNoMatch) {
    if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    TempDir scratch;
    test::ProcessResult made =
        test::shellIn(scratch.path(), "mkfs.fat -F 32 -C vol.img 40000 >/dev/null; mmd -i vol.img ::DIR");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    test::VolumeUnderTest v;
    v.image = scratch.file("vol.img");
    const std::vector<std::uint8_t> before = test::readFile(v.image);
    test::ProcessResult missing = test::runOn(v, {"t=12:00", "C:\\NODIR\\*.*"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "stampel: C:\\NODIR: no such directory\n");
    test::ProcessResult none = test::runOn(v, {"/s", "t=12:00", "C:\\*.TXT"});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.err, "stampel: no entry matched C:\\*.TXT\n");
    EXPECT_EQ(test::readFile(v.image), before);
}

INSTANTIATE_TEST_SUITE_P(Scripts, InteropOutcome, testing::ValuesIn(outcomeCases),
                         [](const testing::TestParamInfo<OutcomeCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace stampel
