#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "machine/termination.h"
#include "support/driver_run.h"

namespace stampel {
namespace {

using test::DateFields;
using test::K;
using test::parseTail;
using Lines = std::vector<std::string>;

// The scripted clock: 3 November 1998, 09:05:07.
constexpr DateFields nowFields{1998, 11, 3, 9, 5, 7};
const std::string nowLine = "Setting date/time to 09:05:07 3-11-1998 (h:m:s d-m-y)";

struct OptionCase {
    const char* name;
    const char* tail;
    Lines echo;  // standard output before the closing empty line and the now line
    Settings flags;
    const char* target;
};

Settings flags(int writes, int files, int confirm, int recurse) {
    Settings s;
    s.writesEnabled = static_cast<std::uint8_t>(writes);
    s.includeFiles = static_cast<std::uint8_t>(files);
    s.confirmEach = static_cast<std::uint8_t>(confirm);
    s.recurse = static_cast<std::uint8_t>(recurse);
    return s;
}

const std::string recursing = "Recursing into subdirectories";
const std::string preview = "Disabling writes (preview mode)";
const std::string dirsOnly = "Processing directories only";
const std::string confirming = "Confirming each change individually";

TEST(CommandLineOptions, EachOptionAndCombination) {
    const OptionCase cases[] = {
        {"slash s", "/s", {recursing}, flags(1, 1, 0, 1), "."},
        {"hyphen S", "-S", {recursing}, flags(1, 1, 0, 1), "."},
        {"slash n", "/n", {preview}, flags(0, 1, 0, 0), "."},
        {"slash d", "/D", {dirsOnly}, flags(1, 0, 0, 0), "."},
        {"hyphen c", "-c", {confirming}, flags(1, 1, 1, 0), "."},
        {"all four in one", "/c-d/n/s", {recursing, preview, dirsOnly, confirming}, flags(0, 0, 1, 1), "."},
        {"s then n", "/s/n", {recursing, preview}, flags(0, 1, 0, 1), "."},
        {"hyphens", "-s-c", {recursing, confirming}, flags(1, 1, 1, 1), "."},
        {"fixed order", "/c/s", {recursing, confirming}, flags(1, 1, 1, 1), "."},
        {"letter without slash", "/sn", {recursing}, flags(1, 1, 0, 1), "."},
        {"twice in one parameter", "/s/s", {recursing}, flags(1, 1, 0, 1), "."},
        {"twice in two parameters", "/s -s", {recursing, recursing}, flags(1, 1, 0, 1), "."},
        {"option with rest of text", "/s=5", {recursing}, flags(1, 1, 0, 1), "."},
        {"unknown option is a directory", "/x", {}, flags(1, 1, 0, 0), "/X"},
        {"lone slash is a directory", "/", {}, flags(1, 1, 0, 0), "/"},
        {"lone hyphen is a directory", "-", {}, flags(1, 1, 0, 0), "-"},
        // Option sequences count only in a parameter that begins with "/" or "-".
        {"hyphen inside a path", "c:\\my-docs", {}, flags(1, 1, 0, 0), "C:\\MY-DOCS"},
        {"slash inside a path", "a/s", {}, flags(1, 1, 0, 0), "A/S"},
        {"later directory wins", "c:\\one d:\\two", {}, flags(1, 1, 0, 0), "D:\\TWO"},
        {"directory upper-cased", "c:\\w\x84rk", {}, flags(1, 1, 0, 0), "C:\\W\x8ERK"},
        {"separators", "\t/s\x01\x1F" "c:\\x  ", {recursing}, flags(1, 1, 0, 1), "C:\\X"},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = parseTail(c.tail);
        ASSERT_TRUE(o.ok);
        Lines expected = c.echo;
        expected.push_back(nowLine);
        expected.push_back("");
        EXPECT_EQ(o.out, expected);
        EXPECT_TRUE(o.con.empty());
        EXPECT_EQ(o.flags.writesEnabled, c.flags.writesEnabled);
        EXPECT_EQ(o.flags.includeFiles, c.flags.includeFiles);
        EXPECT_EQ(o.flags.confirmEach, c.flags.confirmEach);
        EXPECT_EQ(o.flags.recurse, c.flags.recurse);
        EXPECT_EQ(o.flags.exitRequested, 0);
        EXPECT_EQ(o.target, c.target);
    }
}

// A parameter that looks like an option but holds none is the target; when a later target
// would replace it, it is refused before any parameter is applied (no echo, no search).
TEST(CommandLineOptions, StraySwitchFollowedByATargetIsRefused) {
    struct Case {
        const char* name;
        const char* tail;
        const char* refused;  // the parameter named, or nullptr when the line is accepted
    };
    const Case cases[] = {
        {"hyphen letter", "-h c:\\*.*", "-H"},
        {"slash word", "/help c:\\x", "/HELP"},
        {"after an option and a part", "/s t=12 -v c:\\x", "-V"},
        {"before a reference it is not read", "-x file=c:\\ref c:\\x", "-X"},
        {"followed by another stray one", "/x -y", "/X"},
        {"lone, it is the target", "/s /x t=12", nullptr},
        {"followed by options and parts only", "-h /n year=1999", nullptr},
        {"a later one is lone", "c:\\x /x", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedMachine m;
        m.tail = c.tail;
        auto o = test::parseOn(m);
        EXPECT_TRUE(m.findQueries.empty());
        if (c.refused == nullptr) {
            EXPECT_TRUE(o.ok);
            EXPECT_TRUE(o.con.empty());
            continue;
        }
        EXPECT_FALSE(o.ok);
        EXPECT_TRUE(o.out.empty());
        EXPECT_EQ(o.con, (Lines{std::string("Invalid option ") + c.refused, "Valid options are /S,/N,/D and /C"}));
    }
}

TEST(CommandLineOptions, HostSeesAnOptionAsTheParserDoes) {
    EXPECT_TRUE(tailTurnsOn("/s/c t=12", "/C"));
    EXPECT_TRUE(tailTurnsOn("x -C", "/C"));
    EXPECT_FALSE(tailTurnsOn("c:\\my-c /s", "/C"));  // not an option parameter
    EXPECT_FALSE(tailTurnsOn("/s/n", "/C"));
    EXPECT_EQ(parameterKind("/X"), ParameterKind::target);
    EXPECT_EQ(parameterKind("/S=1"), ParameterKind::options);
    EXPECT_EQ(parameterKind("-X=1"), ParameterKind::datePart);
}

struct PartCase {
    const char* name;
    const char* tail;
    Lines echo;  // standard output before the closing empty line
    DateFields fields;
};

TEST(CommandLineDateParts, FieldsAndEchoLines) {
    const PartCase cases[] = {
        {"hour", "hour=9", {"Setting HOUR=09"}, {K, K, K, 9, K, K}},
        {"hour leading zeros", "hour=0009", {"Setting HOUR=09"}, {K, K, K, 9, K, K}},
        {"hour with trailing text", "hour=5x7", {"Setting HOUR=05"}, {K, K, K, 5, K, K}},
        {"hour case folded", "Hour=23", {"Setting HOUR=23"}, {K, K, K, 23, K, K}},
        {"hour current", "hour=$", {"Setting HOUR=09"}, {K, K, K, 9, K, K}},
        {"min zero", "min=0", {"Setting MIN=00"}, {K, K, K, K, 0, K}},
        {"min current", "min=$", {"Setting MIN=05"}, {K, K, K, K, 5, K}},
        {"sec odd kept", "sec=57", {"Setting SEC=57"}, {K, K, K, K, K, 57}},
        {"sec current", "sec=$", {"Setting SEC=07"}, {K, K, K, K, K, 7}},
        {"day plain decimal", "day=5", {"Setting DAY=5"}, {K, K, 5, K, K, K}},
        {"day current skips range", "day=$", {"Setting DAY=3"}, {K, K, 3, K, K, K}},
        {"month", "month=3", {"Setting MONTH=3"}, {K, 3, K, K, K, K}},
        {"mon", "mon=03", {"Setting MONTH=3"}, {K, 3, K, K, K, K}},
        {"year", "year=2099", {"Setting YEAR=2099"}, {2099, K, K, K, K, K}},
        {"year low edge", "year=1980", {"Setting YEAR=1980"}, {1980, K, K, K, K, K}},
        {"time hour only", "t=12",
         {"Setting HOUR=12", "Assuming mm:ss=00:00"}, {K, K, K, 12, 0, 0}},
        {"time hour and minute", "time=9:5",
         {"Setting HOUR=09", "Setting MIN=05", "Assuming ss=00"}, {K, K, K, 9, 5, 0}},
        {"time whole", "t=23.59.58",
         {"Setting HOUR=23", "Setting MIN=59", "Setting SEC=58"}, {K, K, K, 23, 59, 58}},
        {"time extra ignored", "t=1:2:3:4",
         {"Setting HOUR=01", "Setting MIN=02", "Setting SEC=03"}, {K, K, K, 1, 2, 3}},
        {"time current", "t=$",
         {"Setting HOUR=09", "Assuming mm:ss=00:00"}, {K, K, K, 9, 0, 0}},
        {"time dollar after separator", "t=12:$",
         {"Setting HOUR=12", "Assuming mm:ss=00:00"}, {K, K, K, 12, 0, 0}},
        {"time dollar then minute", "t=$30",
         {"Setting HOUR=09", "Setting MIN=30", "Assuming ss=00"}, {K, K, K, 9, 30, 0}},
        {"time all current", "t=$$$",
         {"Setting HOUR=09", "Setting MIN=05", "Setting SEC=07"}, {K, K, K, 9, 5, 7}},
        {"time trailing separator", "t=12:",
         {"Setting HOUR=12", "Assuming mm:ss=00:00"}, {K, K, K, 12, 0, 0}},
        {"date day-month-year", "d=12-05-1998",
         {"Setting DAY=12", "Setting MONTH=5", "Setting YEAR=1998"}, {1998, 5, 12, K, K, K}},
        {"date slashes", "date=12/05/1998",
         {"Setting DAY=12", "Setting MONTH=5", "Setting YEAR=1998"}, {1998, 5, 12, K, K, K}},
        {"date dots", "d=12.5.1998",
         {"Setting DAY=12", "Setting MONTH=5", "Setting YEAR=1998"}, {1998, 5, 12, K, K, K}},
        {"date impossible day kept", "d=31-02-1998",
         {"Setting DAY=31", "Setting MONTH=2", "Setting YEAR=1998"}, {1998, 2, 31, K, K, K}},
        {"date trailing field ignored", "d=12-05-1998-7",
         {"Setting DAY=12", "Setting MONTH=5", "Setting YEAR=1998"}, {1998, 5, 12, K, K, K}},
        {"date current day and month", "d=$$1998",
         {"Setting DAY=3", "Setting MONTH=11", "Setting YEAR=1998"}, {1998, 11, 3, K, K, K}},
        {"date all current", "d=$$$",
         {"Setting DAY=3", "Setting MONTH=11", "Setting YEAR=1998"}, {1998, 11, 3, K, K, K}},
        {"later part overrides", "hour=5 t=7:30",
         {"Setting HOUR=05", "Setting HOUR=07", "Setting MIN=30", "Assuming ss=00"},
         {K, K, K, 7, 30, 0}},
        {"parts with options and directory", "/s t=12:30 c:\\work\\",
         {recursing, "Setting HOUR=12", "Setting MIN=30", "Assuming ss=00"},
         {K, K, K, 12, 30, 0}},
        {"no date parts", "c:\\x", {nowLine}, nowFields},
    };
    for (const PartCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = parseTail(c.tail);
        ASSERT_TRUE(o.ok);
        Lines expected = c.echo;
        expected.push_back("");
        EXPECT_EQ(o.out, expected);
        EXPECT_TRUE(o.con.empty());
        EXPECT_EQ(o.fields, c.fields);
    }
}

TEST(CommandLineDateParts, TargetOfTheExampleLine) {
    auto o = parseTail("/s t=12:30 c:\\work\\");
    EXPECT_EQ(o.target, "C:\\WORK\\");
    EXPECT_EQ(o.flags.recurse, 1);
}

TEST(CommandLineDateParts, NowLineFormats) {
    struct Case {
        DosDate date;
        DosTime time;
        const char* line;
    } cases[] = {
        {{1998, 11, 3}, {9, 5, 7, 99}, "Setting date/time to 09:05:07 3-11-1998 (h:m:s d-m-y)"},
        {{2099, 12, 31}, {23, 59, 59, 0}, "Setting date/time to 23:59:59 31-12-2099 (h:m:s d-m-y)"},
        {{1980, 1, 1}, {0, 0, 0, 0}, "Setting date/time to 00:00:00 1-1-1980 (h:m:s d-m-y)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        test::ScriptedMachine m;
        m.tail = "/n";
        m.today = c.date;
        m.now = c.time;
        auto o = test::parseOn(m);
        ASSERT_TRUE(o.ok);
        EXPECT_EQ(o.out, (Lines{preview, c.line, ""}));
        DateFields expected{c.date.year, c.date.month, c.date.day, c.time.hour, c.time.minute,
                            c.time.second};
        EXPECT_EQ(o.fields, expected);  // hundredths dropped, odd second kept
    }
}

TEST(CommandLineDateParts, WholeDateFollowsTheCountry) {
    struct Case {
        const char* name;
        std::optional<std::uint16_t> format;
        const char* tail;
        Lines echo;
        DateFields fields;
    } cases[] = {
        {"month-day-year", 0, "d=12-05-1998",
         {"Setting MONTH=12", "Setting DAY=5", "Setting YEAR=1998"}, {1998, 12, 5, K, K, K}},
        {"day-month-year", 1, "d=12-05-1998",
         {"Setting DAY=12", "Setting MONTH=5", "Setting YEAR=1998"}, {1998, 5, 12, K, K, K}},
        {"year-month-day", 2, "d=1998-12-05",
         {"Setting YEAR=1998", "Setting MONTH=12", "Setting DAY=5"}, {1998, 12, 5, K, K, K}},
        {"country call fails", std::nullopt, "d=12-05-1998",
         {"Setting DAY=12", "Setting MONTH=5", "Setting YEAR=1998"}, {1998, 5, 12, K, K, K}},
        {"unknown format", 3, "d=12-05-1998",
         {"Setting DAY=12", "Setting MONTH=5", "Setting YEAR=1998"}, {1998, 5, 12, K, K, K}},
        {"format in the high byte", 0x0100, "d=12-05-1998",
         {"Setting DAY=12", "Setting MONTH=5", "Setting YEAR=1998"}, {1998, 5, 12, K, K, K}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedMachine m;
        m.tail = c.tail;
        m.dateFormat = c.format;
        auto o = test::parseOn(m);
        ASSERT_TRUE(o.ok);
        Lines expected = c.echo;
        expected.push_back("");
        EXPECT_EQ(o.out, expected);
        EXPECT_EQ(o.fields, c.fields);
    }
}

// A country setting that changes between calls: month-day-year, then day-month-year, then
// year-month-day, then the failing call.
class ChangingCountry : public test::ScriptedMachine {
public:
    std::vector<std::optional<std::uint16_t>> answers{0, 1, 2, std::nullopt};
    std::size_t calls = 0;
    bool countryInfo(std::array<std::uint8_t, 44>& buffer) override {
        dateFormat = answers[std::min(calls, answers.size() - 1)];
        ++calls;
        return ScriptedMachine::countryInfo(buffer);
    }
};

// The country is asked again for each of the three fields, and each field takes its letter
// from the order of that answer: M of MDY, M of DMY, D of YMD.
TEST(CommandLineDateParts, CountryIsAskedForEachField) {
    ChangingCountry m;
    m.tail = "d=12-05-20";
    auto o = test::parseOn(m);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(m.calls, 3u);
    EXPECT_EQ(o.out, (Lines{"Setting MONTH=12", "Setting MONTH=5", "Setting DAY=20", ""}));
    EXPECT_EQ(o.fields, (DateFields{K, 5, 20, K, K, K}));
}

// Records the attribute mask of every search.
class SearchRecorder : public test::ScriptedMachine {
public:
    std::vector<std::uint8_t> masks;
    FindResult findFirst(std::string_view path, std::uint8_t attributes) override {
        masks.push_back(attributes);
        return ScriptedMachine::findFirst(path, attributes);
    }
};

// 12 May 1998 09:30:34 packed: an odd second cannot be stored, 34 comes back as 34.
constexpr std::uint16_t refDate = ((1998 - 1980) << 9) | (5 << 5) | 12;
constexpr std::uint16_t refTime = (9 << 11) | (30 << 5) | 17;

TEST(CommandLineReference, StampOfTheFirstMatch) {
    struct Case {
        const char* name;
        const char* tail;
        Lines echo;
        DateFields fields;
    } cases[] = {
        {"file alone", "file=ref.txt", {"Getting reference date from file REF.TXT"},
         {1998, 5, 12, 9, 30, 34}},
        {"field before is overwritten", "hour=5 file=ref.txt",
         {"Setting HOUR=05", "Getting reference date from file REF.TXT"}, {1998, 5, 12, 9, 30, 34}},
        {"field after overrides", "file=ref.txt hour=5",
         {"Getting reference date from file REF.TXT", "Setting HOUR=05"}, {1998, 5, 12, 5, 30, 34}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SearchRecorder m;
        m.tail = c.tail;
        m.findAnswers["REF.TXT"] = FindResult{true, refTime, refDate, 0};
        auto o = test::parseOn(m);
        ASSERT_TRUE(o.ok);
        Lines expected = c.echo;
        expected.push_back("");  // no now line: the reference set every field
        EXPECT_EQ(o.out, expected);
        EXPECT_EQ(o.fields, c.fields);
        EXPECT_EQ(m.findQueries, (std::vector<std::string>{"REF.TXT"}));
        EXPECT_EQ(m.masks, (std::vector<std::uint8_t>{0x3F}));
        EXPECT_EQ(runTime().dosError, 0);
    }
}

TEST(CommandLineReference, EveryBitOfThePackedStampIsUnpacked) {
    test::ScriptedMachine m;
    m.tail = "file=*.*";
    m.findAnswers["*.*"] = FindResult{true, 0xFFFF, 0xFFFF, 0};
    auto o = test::parseOn(m);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.fields, (DateFields{2107, 15, 31, 31, 63, 62}));
}

TEST(CommandLineReference, SearchNameIsCutTo79Characters) {
    std::string name(100, 'a');
    test::ScriptedMachine m;
    m.tail = "file=" + name;
    auto o = test::parseOn(m);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(m.findQueries, (std::vector<std::string>{std::string(79, 'A')}));
    EXPECT_EQ(o.con, (Lines{"Couldn't find reference file " + std::string(100, 'A')}));
}

TEST(CommandLineReference, FailedSearchKeepsItsDosError) {
    test::ScriptedMachine m;
    m.tail = "file=c:\\none\\x";
    m.findAnswers["C:\\NONE\\X"] = FindResult{false, 0, 0, 3};
    auto o = test::parseOn(m);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(runTime().dosError, 3);
}

// A reference name holding "-C" reads the reference file; it turns on no confirmation.
TEST(CommandLineReference, OptionLettersInTheNameAreNoOptions) {
    test::ScriptedMachine m;
    m.tail = "file=c:\\x-c.txt";
    m.findAnswers["C:\\X-C.TXT"] = FindResult{true, refTime, refDate, 0};
    auto o = test::parseOn(m);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.flags.confirmEach, 0);
    EXPECT_EQ(o.out, (Lines{"Getting reference date from file C:\\X-C.TXT", ""}));
    EXPECT_EQ(o.fields, (DateFields{1998, 5, 12, 9, 30, 34}));
}

TEST(FieldValue, TwoDigits) {
    EXPECT_EQ(twoDigits(0), "00");
    EXPECT_EQ(twoDigits(7), "07");
    EXPECT_EQ(twoDigits(10), "10");
    EXPECT_EQ(twoDigits(23), "23");
    EXPECT_EQ(twoDigits(100), "100");
    EXPECT_EQ(twoDigits(255), "255");
}

// What parseFieldValue leaves of the text for the next field.
TEST(FieldValue, RestOfTheText) {
    struct Case {
        const char* text;
        bool ok;
        std::uint16_t value;
        const char* rest;
    } cases[] = {
        {"12-05-1998", true, 12, "05-1998"},
        {"5", true, 5, ""},
        {"$30", true, 44, "30"},
        {"$:30", true, 44, ":30"},
        {"12:$", true, 12, ""},
        {"12:$5", true, 12, "5"},
        {"05-$-1998", true, 5, "1998"},
        {":30", false, 0, "30"},
        {"", false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        test::ScriptedMachine m;
        bool ok = false;
        std::uint16_t field = 0;
        Text255 text(c.text);
        test::runBody(m, [&] { ok = parseFieldValue("DAY", text, field, 44, 1, 99); });
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(field, c.value);
        }
        EXPECT_EQ(text.view(), c.rest);
    }
}

}  // namespace
}  // namespace stampel
