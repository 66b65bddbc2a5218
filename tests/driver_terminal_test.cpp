// The help output of the real binary on a pseudo-terminal of a chosen size, with keys typed at
// each paging prompt; and with standard output redirected to a file while the keys still come
// from the terminal.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/pty_run.h"

namespace stampel {
namespace {

const std::string prompt =
    "-- [Enter] & [Space]=line, [End]=continuous, [Esc]=exit, [j] & [k]=line --";
const std::string erase = std::string(74, '\b') + std::string(74, ' ') + std::string(74, '\b');

const std::string enter = "\r";
const std::string space = " ";
const std::string esc = "\x1b";
const std::string endKey = "\x1b[F";

// The help output on a terminal of the given rows, each key typed at the next paging prompt;
// standard output goes to outFile when one is given.
test::PtyOutcome runOnTerminal(unsigned short rows, const std::vector<std::string>& keys,
                               const std::string& outFile = "") {
    std::vector<test::PtyKey> typed;
    for (const std::string& k : keys) typed.push_back({prompt, k});
    test::PtyOptions options;
    options.rows = rows;
    options.outFile = outFile;
    return test::runUnderPty({STAMPEL_BINARY, "--date-format", "dmy"}, typed, options);
}

// The 29 lines of the help output in a day-month-year country.
const std::vector<std::string> helpLines = {
    "Stampel v" STAMPEL_VERSION,
    "",
    "Synopsis:",
    "  Changes any part of the date/time of the given file/directory.",
    "  Wildcards are allowed.",
    "",
    "Usage:",
    "  stampel [options] [datepart [datepart...]] [directory]",
    "",
    "[options] is zero or more of (options can be concatenated):",
    "    /s or -s  Recurse into subdirectories",
    "    /n or -n  Don't make any changes (preview mode)",
    "    /d or -d  Change directories only",
    "    /c or -c  Confirm each change individually",
    "",
    "  Where [datepart] is one of:",
    " d or date=<dd-mm-yyyy>      (Note: 4 digit year)",
    " t or time=<hh[:mm[:ss]]>    (Note: 24 hour format)",
    "      hour=<hours>           0..23",
    "       min=<minutes>         0..59",
    "       sec=<seconds>         0..58 (even values only)",
    "       day=<day>             1..31",
    "     month=<month>           1..12 (can also use MON)",
    "      year=<year>            1980..2099",
    "      file=<reference file>  Set to date of reference file",
    "",
    "  Options, datepart and directory can be specified in any order",
    "  $=current e.g. hour=$  means set the Hour to the current hour",
    "  No date parts = Now",
};

// The help output with a prompt before each of the given (1-based) lines; with stopAt, the
// output ends at the prompt before that line.
std::string pagedHelp(const std::vector<std::size_t>& promptsBefore, std::size_t stopAt = 0) {
    std::string text;
    for (std::size_t i = 1; i <= helpLines.size(); ++i) {
        for (std::size_t p : promptsBefore) {
            if (p == i) text += prompt + erase;
        }
        if (i == stopAt) break;
        text += helpLines[i - 1] + "\n";
    }
    return text;
}

struct TerminalCase {
    const char* name;
    unsigned short rows;
    std::vector<std::string> keys;
    std::vector<std::size_t> prompts;
    std::size_t stopAt;
};

TEST(HelpOnTerminal, PagesAndKeys) {
    const TerminalCase cases[] = {
        {"25 rows: prompt on the 25th row", 25, {enter}, {25}, 0},
        {"25 rows: Esc leaves the rest unwritten", 25, {esc}, {25}, 25},
        {"50 rows: one screen", 50, {}, {}, 0},
        {"10 rows: Enter and Space give a page each", 10, {enter, space, enter}, {10, 18, 26}, 0},
        {"10 rows: End ends paging", 10, {endKey}, {10}, 0},
        {"10 rows: J and K give one line each", 10, {"j", "K", "k", endKey}, {10, 11, 12, 13}, 0},
        {"10 rows: Esc on the second page", 10, {enter, esc}, {10, 18}, 18},
    };
    for (const TerminalCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::PtyOutcome r = runOnTerminal(c.rows, c.keys);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.screen, pagedHelp(c.prompts, c.stopAt));
    }
}

TEST(HelpOnTerminal, RedirectedOutputStillWaitsForKeys) {
    char dir[] = "/tmp/stampel-help-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/out.txt";
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        std::size_t stopAt;
    } cases[] = {{"page key", {enter}, 0}, {"Esc", {esc}, 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::PtyOutcome r = runOnTerminal(25, c.keys, file);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.file, pagedHelp({25}, c.stopAt));
        EXPECT_EQ(r.screen, "");
    }
    std::remove(file.c_str());
    rmdir(dir);
}

// Without any terminal (a new session, output to a file) the whole synopsis comes out at once.
TEST(HelpOnTerminal, NoTerminalNoPrompt) {
    char dir[] = "/tmp/stampel-help-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/out.txt";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setsid();
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int null = open("/dev/null", O_RDWR);
        if (fd < 0 || null < 0 || dup2(fd, 1) < 0 || dup2(null, 0) < 0 || dup2(null, 2) < 0) _exit(126);
        std::string binary = STAMPEL_BINARY;
        execl(binary.c_str(), binary.c_str(), "--date-format", "dmy", "/?", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(test::readWholeFile(file), pagedHelp({}));
    std::remove(file.c_str());
    rmdir(dir);
}

}  // namespace
}  // namespace stampel
