/*
 * Compares the help text byte for byte with a table of its 27 lines, framed by the banner. The
 * table is first checked against its own measurements, then used to build the expected output. The
 * date line is the one variable line: its form follows the country setting of the scripted
 * machine. The last two tests put the same text on a 25-row screen and check where the output
 * pauses and what a key does there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/synopsis.h"
#include "machine/exit_codes.h"
#include "support/driver_run.h"

namespace stampel {
namespace {

// The blanks and the length repeat what text already contains, so an accidental edit of the text
// or its alignment fails LineShapes.
struct LineShape {
    std::size_t leadingBlanks;
    std::size_t length;
    const char* text;  // nullptr: the date line, which follows the country
};

// Line n of the help is at index n - 1. Other code here relies on these positions: index 14 is the
// date line, 14 to 22 are the date parts, and 22 is the first line after the pause.
const LineShape synopsisLines[27] = {
    {0, 9, "Synopsis:"},
    {2, 64, "  Changes any part of the date/time of the given file/directory."},
    {2, 24, "  Wildcards are allowed."},
    {0, 0, ""},
    {0, 6, "Usage:"},
    {2, 56, "  stampel [options] [datepart [datepart...]] [directory]"},
    {0, 0, ""},
    {0, 59, "[options] is zero or more of (options can be concatenated):"},
    {4, 41, "    /s or -s  Recurse into subdirectories"},
    {4, 51, "    /n or -n  Don't make any changes (preview mode)"},
    {4, 37, "    /d or -d  Change directories only"},
    {4, 46, "    /c or -c  Confirm each change individually"},
    {0, 0, ""},
    {2, 29, "  Where [datepart] is one of:"},
    {1, 49, nullptr},
    {1, 51, " t or time=<hh[:mm[:ss]]>    (Note: 24 hour format)"},
    {6, 34, "      hour=<hours>           0..23"},
    {7, 34, "       min=<minutes>         0..59"},
    {7, 53, "       sec=<seconds>         0..58 (even values only)"},
    {7, 34, "       day=<day>             1..31"},
    {5, 53, "     month=<month>           1..12 (can also use MON)"},
    {6, 39, "      year=<year>            1980..2099"},
    {6, 58, "      file=<reference file>  Set to date of reference file"},
    {0, 0, ""},
    {2, 63, "  Options, datepart and directory can be specified in any order"},
    {2, 63, "  $=current e.g. hour=$  means set the Hour to the current hour"},
    {2, 21, "  No date parts = Now"},
};

// The three forms are each 10 characters long, so the line has 12 + 10 + 27 = 49 in every date
// order.
std::string dateLine(const char* form) {
    return std::string(" d or date=<") + form + ">      (Note: 4 digit year)";
}

// The whole help output: banner, empty line and the 27 lines, with the date line for form.
std::string helpOutput(const char* form) {
    std::string out = "Stampel v" STAMPEL_VERSION "\r\n\r\n";
    for (const LineShape& line : synopsisLines) {
        // The null test must come first, because a std::string cannot be built from a null
        // pointer.
        out += line.text == nullptr ? dateLine(form) : std::string(line.text);
        out += "\r\n";
    }
    return out;
}

// Checks the table, not the program: the program's output is compared with it in the tests below.
TEST(Synopsis, LineShapes) {
    for (std::size_t i = 0; i < 27; ++i) {
        SCOPED_TRACE(i + 1);
        std::string text = synopsisLines[i].text == nullptr ? dateLine("dd-mm-yyyy")
                                                            : synopsisLines[i].text;
        std::size_t lead = text.find_first_not_of(' ');
        // An empty line has no first non-blank character, so npos is taken as 0 leading blanks.
        EXPECT_EQ(lead == std::string::npos ? 0 : lead, synopsisLines[i].leadingBlanks);
        EXPECT_EQ(text.size(), synopsisLines[i].length);
        if (i >= 14 && i <= 22) {
            // The equals signs of the date parts stand in one column: 6 blanks and "hour" put it
            // at index 10, as do 7 blanks and "min".
            EXPECT_EQ(text[10], '=');
        }
    }
}

TEST(Synopsis, WholeHelpOutputInEachDateOrder) {
    struct Case {
        const char* name;
        // No value makes the country call fail. Both that and an unknown format such as 3 fall
        // back to day-month-year.
        std::optional<std::uint16_t> format;
        const char* form;
    } cases[] = {
        {"month-day-year", 0, "mm-dd-yyyy"},
        {"day-month-year", 1, "dd-mm-yyyy"},
        {"year-month-day", 2, "yyyy-mm-dd"},
        {"country call fails", std::nullopt, "dd-mm-yyyy"},
        {"unknown format", 3, "dd-mm-yyyy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The tail is left empty, which is what brings up the help.
        test::ScriptedMachine m;
        m.dateFormat = c.format;
        EXPECT_EQ(test::runStampel(m), exitcode::success);
        EXPECT_EQ(m.out, helpOutput(c.form));
        EXPECT_TRUE(m.con.empty());
        EXPECT_TRUE(m.transfers.empty());
        EXPECT_EQ(m.keysRead, 0);  // no terminal: last row 100, no prompt
    }
}

const std::string prompt =
    "-- [Enter] & [Space]=line, [End]=continuous, [Esc]=exit, [j] & [k]=line --";
// Backspace alone does not erase, so the prompt is overwritten with blanks, and the second run of
// backspaces returns the cursor to the start of the row for the next line.
const std::string erase = std::string(74, '\b') + std::string(74, ' ') + std::string(74, '\b');

// On a 25-row screen the prompt comes before synopsis line 23.
std::size_t startOfLine23(const std::string& out) {
    return out.find(synopsisLines[22].text);
}

TEST(Synopsis, TwentyFiveRowsPageKeyShowsTheRest) {
    test::ScriptedMachine m;
    // Rows count from 0, so 24 means 25 rows. Two banner lines and 22 synopsis lines fill 24 of
    // them, and the prompt takes the last.
    m.lastRow = 24;
    m.keys.push_back(KeyPress{13, 0});
    EXPECT_EQ(test::runStampel(m), exitcode::success);
    std::string whole = helpOutput("dd-mm-yyyy");
    std::size_t cut = startOfLine23(whole);
    EXPECT_EQ(m.out, whole.substr(0, cut) + prompt + erase + whole.substr(cut));
    // One key is enough: the five lines left, 23 to 27, fit without another prompt.
    EXPECT_EQ(m.keysRead, 1);
}

TEST(Synopsis, TwentyFiveRowsEscEndsWithoutTheRest) {
    test::ScriptedMachine m;
    m.lastRow = 24;
    m.keys.push_back(KeyPress{27, 0});
    EXPECT_EQ(test::runStampel(m), exitcode::success);
    // Leaving with Esc counts as a normal end, not as a refusal.
    EXPECT_EQ(m.endedWith, exitcode::success);
    std::string whole = helpOutput("dd-mm-yyyy");
    // The prompt is wiped even though nothing follows it, so it does not stay on the screen after
    // the program ends.
    EXPECT_EQ(m.out, whole.substr(0, startOfLine23(whole)) + prompt + erase);
    EXPECT_TRUE(m.con.empty());  // no report, no message
}

}  // namespace
}  // namespace stampel
