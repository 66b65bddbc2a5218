// --long-names on an EFI system partition that mkfs.fat, mmd and mcopy made: directories and
// files are reached by their long names (EFI\Microsoft, whose alias is MICROS~1; long .conf
// names with blanks as "?"), the lines show the 8.3 path, and a run changes only the stamps of
// the entries it reports. Without the option the same targets find nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/interop_run.h"

namespace stampel {
namespace {

class InteropLongNames : public testing::Test {
protected:
    void SetUp() override {
        if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
        if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
        v.image = scratch.file("esp.img");
        std::string script =
            "mkfs.fat -F 16 -n ESP -C esp.img 16384 >/dev/null; printf x > f; "
            "TZ=UTC touch -d '1999-01-02 03:04:06' f; "
            "mmd -i esp.img ::EFI ::EFI/Microsoft ::EFI/Microsoft/Boot ::loader ::loader/entries; "
            "mcopy -m -i esp.img f ::EFI/Microsoft/Boot/bootmgfw.efi; "
            "mcopy -m -i esp.img f '::readme long name.txt'; "
            "for i in $(seq 1 20); do mcopy -m -i esp.img f \"::loader/entries/some long entry number $i.conf\"; done";
        test::ProcessResult made = test::shellIn(scratch.path(), script);
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }

    std::vector<std::string> previewPaths(bool longNames, const std::string& target, int exitCode = 0) {
        std::vector<std::string> args;
        if (longNames) args.push_back("--long-names");
        args.insert(args.end(), {"--drive", "C=" + v.image, "--", "/n", "t=12:00", target});
        test::ProcessResult r = test::runStampel(args);
        EXPECT_EQ(r.exitCode, exitCode) << r.err;
        std::vector<std::string> paths;
        for (const test::EntryLine& e : test::entryLines(r.out)) paths.push_back(e.path);
        return paths;
    }

    test::TempDir scratch;
    test::VolumeUnderTest v;
};

TEST_F(InteropLongNames, TargetsReachEntriesByTheirLongNamesOnlyWithTheOption) {
    std::vector<std::string> entries;
    for (int i = 10; i <= 19; ++i) entries.push_back("C:\\LOADER\\ENTRIES\\SOMEL~" + std::to_string(i) + ".CON");
    struct Case {
        const char* name;
        std::string target;
        std::vector<std::string> paths;  // with the option; without it, none
        int exitWithout = 0;             // 1: without the option a directory is not found
    };
    const Case cases[] = {
        {"a directory whose alias is MICROS~1", "C:\\EFI\\Microsoft\\Boot\\*.*",
         {"C:\\EFI\\MICROS~1\\BOOT\\.", "C:\\EFI\\MICROS~1\\BOOT\\..", "C:\\EFI\\MICROS~1\\BOOT\\BOOTMGFW.EFI"}, 1},
        {"a long file name with blanks as question marks", "C:\\readme?long?name.txt", {"C:\\README~1.TXT"}},
        {"a pattern over long names", "C:\\loader\\entries\\some?long?entry?number?1?.conf", entries},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(previewPaths(true, c.target), c.paths);
        EXPECT_EQ(previewPaths(false, c.target, c.exitWithout), std::vector<std::string>{});
    }
}

TEST_F(InteropLongNames, ARunThatMissedSaysWhenLongNamesWouldMatch) {
    const std::string hint = " (with --long-names a long name matches)\n";
    struct Case {
        const char* name;
        std::vector<std::string> parameters;
        std::string line;  // on standard error, after "stampel: "; hint: it ends with the hint
        bool hint;
        const char* cd = nullptr;  // --cd
    };
    const Case cases[] = {
        {"a directory by its long name", {"C:\\EFI\\Microsoft\\Boot\\*.*"}, "C:\\EFI\\MICROSOFT: no such directory", true},
        {"a file by its long name", {"C:\\readme?long?name.txt"}, "no entry matched C:\\README?L.TXT", true},
        {"below the target with /s", {"/s", "C:\\some?long*"}, "no entry matched C:\\SOME?LON", true},
        {"/s /d: only directories count", {"/s", "/d", "C:\\some?long*"}, "no entry matched C:\\SOME?LON", false},
        {"nothing either way", {"C:\\nosuch.*"}, "no entry matched C:\\NOSUCH.*", false},
        {"nor a directory", {"C:\\EFI\\Apple\\*.*"}, "C:\\EFI\\APPLE: no such directory", false},
        {"a current directory by its long name", {"boot\\*.*"}, "C:\\EFI\\MICROSOFT: no such directory", true,
         "C:\\EFI\\Microsoft"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--drive", "C=" + v.image};
        if (c.cd) args.insert(args.end(), {"--cd", c.cd});
        args.insert(args.end(), {"--", "/n"});
        args.insert(args.end(), c.parameters.begin(), c.parameters.end());
        test::ProcessResult r = test::runStampel(args);
        std::string expected = "stampel: " + c.line + (c.hint ? hint : "\n");
        EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
        // With the option the run finds what the hint promised, and says nothing of a miss.
        args.insert(args.begin(), "--long-names");
        test::ProcessResult with = test::runStampel(args);
        EXPECT_EQ(with.err.find("stampel: "), c.hint ? std::string::npos : 0u) << with.err;
    }
}

TEST_F(InteropLongNames, ARunThroughALongNamedDirectoryChangesOnlyTheStampsItReports) {
    v.hostOptions = {"--long-names"};
    v.target = "C:\\EFI\\Microsoft\\*.*";
    EXPECT_EQ(test::checkedRun(v, scratch), 6u);  // MICROS~1's . and .., BOOT, its . and .., BOOTMGFW.EFI
}

}  // namespace
}  // namespace stampel
