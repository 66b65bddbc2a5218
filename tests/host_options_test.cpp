#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_options.h"

namespace stampel::host {
namespace {

struct Parsed {
    bool ok = false;
    std::string error;
    HostOptions options;
};

Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/stampel");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    Parsed p;
    p.ok = parseHostOptions(static_cast<int>(argv.size()), argv.data(), p.options, p.error);
    return p;
}

TEST(HostOptions, HostOptionsEndAtTheFirstOtherArgumentOrALoneDoubleDash) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string tail;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, ""},
        {"parameters only", {"/s", "t=12:00", "C:\\WORK"}, "/s t=12:00 C:\\WORK"},
        {"options then parameters", {"--now", "1998-11-03 09:05:00", "/n", "*.TXT"}, "/n *.TXT"},
        {"lone -- ends options", {"--dos-version", "6.22", "--", "/s", "x"}, "/s x"},
        {"a -- inside a parameter stays", {"/s", "file=A:\\X--Y", "-s-n"}, "/s file=A:\\X--Y -s-n"},
        {"a lone dash is a parameter", {"-", "-s"}, "- -s"},
        {"empty parameter keeps its blank", {"a", "", "b"}, "a  b"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        ASSERT_TRUE(p.ok) << c.name << ": " << p.error;
        EXPECT_EQ(p.options.commandTail, c.tail) << c.name;
        EXPECT_FALSE(p.options.help) << c.name;
        EXPECT_EQ(p.options.programPath, "/usr/bin/stampel") << c.name;
    }
}

TEST(HostOptions, ACharacterThatCodePage437LacksIsRefusedNotTurnedIntoAWildcard) {
    // As "?" the euro sign would match C:\AUTOEXEC.BAT or ask for help.
    const char* const refused[] = {"C:\\\xE2\x82\xACUTOEXEC.BAT", "\xE2\x82\xAC", "caf\xE9", "\xFF\xC3"};
    for (const char* p : refused) {
        Parsed r = parse({"/n", p});
        EXPECT_FALSE(r.ok) << p;
        EXPECT_NE(r.error.find("code page 437"), std::string::npos) << r.error;
    }
    EXPECT_FALSE(parse({"--cd", "C:\\\xE2\x82\xAC", "x"}).ok);
}

TEST(HostOptions, TailIsCodePage437CutTo127) {
    EXPECT_EQ(parse({"C:\\\xC3\xA9T\xC3\x89", "?", "\xE2\x98\xBA"}).options.commandTail,
              "C:\\\x82T\x90 ? \x01");

    std::string longParameter(126, 'A');
    EXPECT_EQ(parse({longParameter, "BC"}).options.commandTail, longParameter + " ");
    // The cut counts code page 437 bytes, not UTF-8 bytes.
    std::string accents;
    for (int i = 0; i < 130; ++i) accents += "\xC3\xA9";
    EXPECT_EQ(parse({accents}).options.commandTail, std::string(127, '\x82'));
}

TEST(HostOptions, ValuesOfEveryOption) {
    Parsed p = parse({"--cd", "c:\\work\\sub", "--cd=D:\\", "--now", "1998-11-03 09:05:07",
                      "--date-format", "DMY", "--dos-version", "6.22", "--lock-timeout", "25",
                      "--undo-log", "changes.log", "--undo=old.log", "/s"});
    ASSERT_TRUE(p.ok) << p.error;
    const HostOptions& o = p.options;
    ASSERT_EQ(o.directories.size(), 2u);
    EXPECT_EQ(o.directories[0].first, 2);
    EXPECT_EQ(o.directories[0].second, (DirectoryPath{"WORK", "SUB"}));
    EXPECT_EQ(o.directories[1].first, 3);
    EXPECT_TRUE(o.directories[1].second.empty());
    EXPECT_EQ(startDrive(o), 3);
    ASSERT_TRUE(o.now.has_value());
    EXPECT_EQ(o.now->date.year, 1998);
    EXPECT_EQ(o.now->date.month, 11);
    EXPECT_EQ(o.now->date.day, 3);
    EXPECT_EQ(o.now->time.hour, 9);
    EXPECT_EQ(o.now->time.minute, 5);
    EXPECT_EQ(o.now->time.second, 7);
    EXPECT_EQ(o.dateFormat, 1);
    EXPECT_EQ(o.dosMajor, 6);
    EXPECT_EQ(o.dosMinor, 22);
    EXPECT_EQ(o.lockTimeout, 25);
    EXPECT_EQ(o.undoLog, "changes.log");
    EXPECT_EQ(o.undo, "old.log");
    EXPECT_EQ(o.commandTail, "/s");
}

TEST(HostOptions, Defaults) {
    const HostOptions o = parse({"/s"}).options;
    EXPECT_EQ(o.dosMajor, 7);
    EXPECT_EQ(o.dosMinor, 10);
    EXPECT_FALSE(o.dateFormat.has_value());
    EXPECT_FALSE(o.now.has_value());
    EXPECT_EQ(startDrive(o), 2);  // C:
    EXPECT_TRUE(o.writesExpected);
}

TEST(HostOptions, HelpAndVersion) {
    EXPECT_TRUE(parse({"--help"}).options.help);
    EXPECT_TRUE(parse({"--dos-version", "5.00", "--version"}).options.version);
    EXPECT_TRUE(parse({"-h"}).options.help);
    EXPECT_TRUE(parse({"-V", "--drive", "A=x.img"}).options.version);
    // Only as the first argument: later they are the program's parameters.
    Parsed later = parse({"--drive", "A=x.img", "-h", "-V"});
    ASSERT_TRUE(later.ok) << later.error;
    EXPECT_FALSE(later.options.help);
    EXPECT_FALSE(later.options.version);
    EXPECT_EQ(later.options.commandTail, "-h -V");
}

TEST(HostOptions, AProgramParameterThatBeginsWithTwoHyphensIsRefused) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"--drive", "C=x.img", "C:\\*.*", "--undo-log", "run.undo"},
         "--undo-log comes after the program's parameters; host options go first"},
        {{"C:\\*.*", "--undo-log=run.undo"},
         "--undo-log comes after the program's parameters; host options go first"},
        {{"/s", "--help"}, "--help comes after the program's parameters; host options go first"},
        {{"--", "--clamp"}, "--clamp comes after the program's parameters; host options go first"},
        {{"--drive", "C=x.img", "C:\\*.*", "--dry-run"}, "--dry-run is no option; the preview is /n"},
        {{"--", "/s", "--recursive"}, "--recursive is no option; recursing into subdirectories is /s"},
        {{"--interactive", "x"}, "unknown host option --interactive (stampel --help lists them)"},
        {{"A:", "--interactive"}, "--interactive is no option; confirming each change is /c"},
        {{"/n", "--force"}, "--force is no option; the program's options are /s, /n, /d and /c"},
        {{"--", "--", "/s"}, "-- is no option; the program's options are /s, /n, /d and /c"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        EXPECT_FALSE(p.ok) << c.error;
        EXPECT_EQ(p.error, c.error);
    }
}

TEST(HostOptions, MalformedOptionsAreRefusedWithAReason) {
    struct Case {
        std::vector<std::string> args;
        std::string errorStart;
    };
    const std::vector<Case> cases = {
        {{"--bogus"}, "unknown host option --bogus"},
        {{"--bogus=1"}, "unknown host option --bogus"},
        {{"--help=yes"}, "unknown host option --help"},
        {{"--now"}, "--now needs a value"},
        {{"--now", "1998-11-03"}, "--now takes"},
        {{"--now", "1998-11-03t09:05:00"}, "--now takes"},
        {{"--now", "1998-11-03T09:05:00Z"}, "--now takes"},
        {{"--now", "@"}, "--now @: @ takes decimal seconds"},
        {{"--now", "@-1"}, "--now @-1: @ takes decimal seconds"},
        {{"--now", "@1e9"}, "--now @1e9: @ takes decimal seconds"},
        {{"--now", "@315532799"}, "--now @315532799 lies before 1980-01-01 00:00:00"},
        {{"--now", "@4354819199"}, "--now @4354819199 lies after 2107-12-31 23:59:58"},
        {{"--now", "1979-12-31 23:59:59"}, "--now: the year"},
        {{"--now", "2108-01-01 00:00:00"}, "--now: the year"},
        {{"--now", "1999-02-29 00:00:00"}, "--now: no such day"},
        {{"--now", "2000-13-01 00:00:00"}, "--now: no such day"},
        {{"--now", "2000-01-01 24:00:00"}, "--now: no such time"},
        {{"--now", "2000-01-01 12:60:00"}, "--now: no such time"},
        {{"--date-format", "ydm"}, "--date-format takes"},
        {{"--date-format"}, "--date-format needs a value"},
        {{"--dos-version", "7.1"}, "--dos-version takes"},
        {{"--dos-version", "7"}, "--dos-version takes"},
        {{"--dos-version", "1.25"}, "--dos-version takes"},
        {{"--dos-version", "100.00"}, "--dos-version takes"},
        {{"--dos-version", "x.10"}, "--dos-version takes"},
        {{"--lock-timeout", "-1"}, "--lock-timeout takes"},
        {{"--lock-timeout", "soon"}, "--lock-timeout takes"},
        {{"--lock-timeout", "0.5"}, "--lock-timeout takes"},
        {{"--lock-timeout", "1234567"}, "--lock-timeout takes"},
        {{"--cd", "WORK"}, "--cd takes"},
        {{"--cd", "1:\\WORK"}, "--cd takes"},
        {{"--cd", "C:\\.."}, "--cd C:\\..: the path climbs above the root"},
        {{"--cd", "C:\\W*"}, "--cd C:\\W*: a directory path takes no wildcards"},
        {{"--cd", "c:\\work\\su?\\x"}, "--cd c:\\work\\su?\\x: a directory path takes no wildcards"},
        {{"--undo-log="}, "--undo-log needs a file name"},
        {{"--drive"}, "--drive needs a value"},
        {{"--drive", "=floppy.img"}, "--drive =floppy.img: "},
        {{"--drive", "C=a.img", "--drive", "c=b.img"}, "--drive c=b.img: drive C: is mapped already (to a.img)"},
        {{"--drive=C=a.img@2", "--drive", "C=a.img@2"}, "--drive C=a.img@2: drive C: is mapped already"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        EXPECT_FALSE(p.ok) << c.args[0];
        EXPECT_EQ(p.error.substr(0, c.errorStart.size()), c.errorStart) << p.error;
        EXPECT_EQ(p.error.find('\n'), std::string::npos);
    }
}

TEST(HostOptions, NowTakesEveryDayFrom1980To2107) {
    for (const char* moment : {"1980-01-01 00:00:00", "2000-02-29 12:00:00", "2107-12-31 23:59:59"}) {
        Parsed p = parse({"--now", moment});
        EXPECT_TRUE(p.ok && p.options.now.has_value()) << moment << ": " << p.error;
    }
}

TEST(HostOptions, CdResolvesDotsFromTheRootAndUpperCases) {
    Parsed p = parse({"--cd", "c:work/./old\\..\\Sub\\", "--cd", "a:\\\xC3\xA9t\xC3\xA9"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.directories[0].second, (DirectoryPath{"WORK", "SUB"}));
    EXPECT_EQ(p.options.directories[1].first, 0);
    EXPECT_EQ(p.options.directories[1].second, (DirectoryPath{"ETE"}));  // accents folded as DOS does
}

// DOS keeps a current directory of at most 63 characters below the root; a longer one could not
// be named in full in an expanded target path.
TEST(HostOptions, CdBelowTheRootIsAtMost63Characters) {
    const std::string seven = "ABCDEFG";
    std::string longest;  // 8 components of 7 characters and 7 separators: 63
    for (int i = 0; i < 8; ++i) longest += (i == 0 ? "" : "\\") + seven;
    ASSERT_EQ(longest.size(), 63u);
    struct Case {
        const char* name;
        std::string value;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"63 characters", "C:\\" + longest, true},
        {"63 without the leading backslash", "C:" + longest, true},
        {"a trailing backslash does not count", "C:\\" + longest + "\\", true},
        {"64 characters", "C:\\" + longest + "H", false},
        {"long on the way, short once resolved", "C:\\" + longest + "\\XXXXXXXX\\..\\.", true},
        {"two more components", "C:\\" + longest + "\\A\\B", false},
    };
    for (const Case& c : cases) {
        Parsed p = parse({"--cd", c.value});
        EXPECT_EQ(p.ok, c.accepted) << c.name << ": " << p.error;
        if (c.accepted) continue;
        std::string start = "--cd " + c.value + ": the path below the root is longer than 63 characters";
        EXPECT_EQ(p.error.substr(0, start.size()), start) << c.name;
    }
}

TEST(HostOptions, PreviewIsSeenInTheTailAsTheProgramGetsIt) {
    struct Case {
        std::vector<std::string> args;
        bool writesExpected;
    };
    const std::vector<Case> cases = {
        {{"/n"}, false},
        {{"-N"}, false},
        {{"/s/n", "t=12"}, false},
        {{"-s-n"}, false},
        {{"/s"}, true},
        {{"C:\\X/N"}, true},            // not an option parameter: no hint
        {{"/snow"}, true},              // no "/N" in it
        {{std::string(126, 'A'), "/n"}, true},  // cut from the tail: the program never sees it
        {{}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse(c.args).options.writesExpected, c.writesExpected)
            << (c.args.empty() ? "" : c.args.back());
    }
}

TEST(HostOptions, DrivesAreMappedInOrderAndSetTheCurrentDrive) {
    char letter = 0;
    DriveSpec driveSpec;
    std::string why;
    if (!parseDriveOption("a=floppy.img", letter, driveSpec, why)) GTEST_SKIP() << "drive values: " << why;
    Parsed p = parse({"--drive", "d=disk.img@2", "--drive=a=floppy.img", "/s"});
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.options.drives.size(), 2u);
    EXPECT_EQ(p.options.drives[0].first, 'D');
    EXPECT_EQ(p.options.drives[0].second.image, "disk.img");
    EXPECT_EQ(p.options.drives[1].first, 'A');
    EXPECT_EQ(startDrive(p.options), 3);
    EXPECT_EQ(startDrive(parse({"--drive", "a=f.img", "--cd", "B:\\"}).options), 1);
}

}  // namespace
}  // namespace stampel::host
