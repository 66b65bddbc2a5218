/*
 * Runs the whole program on command lines that the parser must refuse and compares the exact text
 * on both output channels. Each table row gives a command tail, the console messages and the
 * settings echoed before the refusal. The row is run on a scripted machine with a valid disk, so
 * the command line is the one cause of failure. A last test checks the order of the two channels
 * against each other.
 */
#include <gtest/gtest.h>

#include "machine/exit_codes.h"
#include "support/driver_run.h"
#include "tools/fat_image.h"

namespace stampel {
namespace {

using Lines = std::vector<std::string>;

// Parts are applied and echoed one by one from the left, so echo shows how far the parser got. For
// d=12-05 the day and the month are echoed before the missing year is refused.
struct MessageCase {
    const char* name;
    const char* tail;
    Lines console;  // the parser's lines; "Aborting" follows
    Lines echo;     // standard output after the banner
};

// Follows the message for an unknown part name as a second console line; a bad value gets one
// line.
const Lines validParts = {"Valid parts are T,D,HOUR,MIN,SEC,YEAR,MONTH/MON and DAY"};

// first is taken by value, so appending works on a copy and shared lists such as validParts stay
// unchanged.
Lines with(Lines first, const Lines& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

// A refused command line writes its message and "Aborting" on the console, ends with exit
// code 1 and leaves the disk alone.
TEST(CommandLineMessages, RefusedPartsAbortBeforeTheDisk) {
    // Numbers go through two stages. Text that is no integer up to 2147483647 is refused as typed,
    // so 2147483648 is an invalid integer, while 2147483647 is read and then fails the range
    // check. A range message prints the value, not the text: 0024 gives 24. At most twenty digits
    // are read, so a number with more than twenty leading zeros counts as 0, whatever follows. In
    // d=05-$-1998 the dollar sets no month, and 1998 is checked as one. An empty field leaves
    // nothing after "Invalid integer ".
    const MessageCase cases[] = {
        {"empty field", "hour=", {"Invalid integer "}, {}},
        {"letter before digits", "hour=x5", {"Invalid integer "}, {}},
        {"dollar then separator", "t=$:30", {"Invalid integer "}, {"Setting HOUR=09"}},
        {"date without year", "d=12-05", {"Invalid integer "},
         {"Setting DAY=12", "Setting MONTH=5"}},
        {"hour too high", "hour=25", {"25 is outside the valid HOUR range 0..23"}, {}},
        {"hour leading zeros", "hour=0024", {"24 is outside the valid HOUR range 0..23"}, {}},
        {"minute too high", "min=60", {"60 is outside the valid MIN range 0..59"}, {}},
        {"odd top second", "sec=59", {"59 is outside the valid SEC range 0..58"}, {}},
        {"day zero", "day=0", {"0 is outside the valid DAY range 1..31"}, {}},
        {"day too high", "day=32", {"32 is outside the valid DAY range 1..31"}, {}},
        {"month zero", "mon=0", {"0 is outside the valid MONTH range 1..12"}, {}},
        {"month too high", "month=13", {"13 is outside the valid MONTH range 1..12"}, {}},
        {"year too low", "year=1979", {"1979 is outside the valid YEAR range 1980..2099"}, {}},
        {"year far too high", "year=70000", {"70000 is outside the valid YEAR range 1980..2099"}, {}},
        {"largest integer", "year=2147483647",
         {"2147483647 is outside the valid YEAR range 1980..2099"}, {}},
        {"above the largest integer", "year=2147483648", {"Invalid integer 2147483648"}, {}},
        {"eleven digits", "year=99999999999", {"Invalid integer 99999999999"}, {}},
        {"digits past twenty are dropped", "year=123456789012345678901234",
         {"Invalid integer 12345678901234567890"}, {}},
        {"twenty zeros read as zero", "year=0000000000000000000001998",
         {"0 is outside the valid YEAR range 1980..2099"}, {}},
        {"dollar skipped as separator", "d=05-$-1998",
         {"1998 is outside the valid MONTH range 1..12"}, {"Setting DAY=5"}},
        {"time second part", "t=12:30:59",
         {"59 is outside the valid SEC range 0..58"}, {"Setting HOUR=12", "Setting MIN=30"}},
        {"no part named M", "m=3", with({"Invalid date/time part M"}, validParts), {}},
        {"no part named Y", "y=1998", with({"Invalid date/time part Y"}, validParts), {}},
        {"no part named H", "h=1", with({"Invalid date/time part H"}, validParts), {}},
        {"no part named S", "s=1", with({"Invalid date/time part S"}, validParts), {}},
        {"empty part name", "=5", with({"Invalid date/time part "}, validParts), {}},
        {"long name cut to ten", "verylongpartname=5",
         with({"Invalid date/time part VERYLONGPA"}, validParts), {}},
        {"slash before a part name", "/hour=5", with({"Invalid date/time part /HOUR"}, validParts), {}},
        {"missing reference", "file=x", {"Couldn't find reference file X"}, {}},
        {"empty reference", "file=", {"Couldn't find reference file "}, {}},
        {"stops at the first bad part", "/n hour=25 /s min=99", {"25 is outside the valid HOUR range 0..23"},
         {"Disabling writes (preview mode)"}},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::FatImage img(test::floppy144());
        img.addFile(test::FatImage::root, "X.TXT", test::packedStamp(1998, 5, 12, 9, 30, 0));
        test::ScriptedMachine m;
        m.tail = c.tail;
        // The drive is mapped and readable, so an empty transfer list below means that the disk
        // was not asked for, not that it was absent.
        m.mapDrive('C', img.bytes());
        // The code is checked both as the run's result and as the machine recorded it at the
        // program's end.
        EXPECT_EQ(test::runStampel(m), exitcode::refused);
        EXPECT_EQ(m.endedWith, exitcode::refused);
        EXPECT_EQ(test::outputLines(m.con), with(c.console, {"Aborting"}));
        // The empty string stands for the blank line after the banner. The echo has no closing
        // blank line here, because the refusal comes first.
        EXPECT_EQ(test::outputLines(m.out), with({"Stampel v" STAMPEL_VERSION, ""}, c.echo));
        EXPECT_TRUE(m.transfers.empty());
        EXPECT_EQ(m.image('C'), img.bytes());
    }
}

// Both channels in order: the echo lines on standard output, then the messages on the console.
TEST(CommandLineMessages, ConsoleFollowsTheEcho) {
    // No drive is mapped: the refusal comes before one is needed.
    test::ScriptedMachine m;
    m.tail = "/s t=12:30:59";
    test::runStampel(m);
    // both holds the two channels in the order of writing, which out and con on their own cannot
    // show.
    EXPECT_EQ(m.both,
              "Stampel v" STAMPEL_VERSION "\r\n\r\nRecursing into subdirectories\r\nSetting HOUR=12\r\n"
              "Setting MIN=30\r\n59 is outside the valid SEC range 0..58\r\nAborting\r\n");
}

}  // namespace
}  // namespace stampel
