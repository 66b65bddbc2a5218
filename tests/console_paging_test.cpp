#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/paging.h"
#include "machine/exit_codes.h"
#include "support/program_run.h"
#include "support/scripted_machine.h"

namespace stampel {
namespace {

const std::string prompt =
    "-- [Enter] & [Space]=line, [End]=continuous, [Esc]=exit, [j] & [k]=line --";
const std::string erase = std::string(74, '\b') + std::string(74, ' ') + std::string(74, '\b');

constexpr KeyPress enter{13, 0};
constexpr KeyPress space{' ', 0};
constexpr KeyPress esc{27, 0};
constexpr KeyPress endKey{0, 0x4F};
constexpr KeyPress f1{0, 0x3B};
constexpr KeyPress ctrlBreak{0, 0};
KeyPress letter(char c) { return KeyPress{static_cast<std::uint8_t>(c), 0}; }

struct PageRun {
    int exitCode = -1;
    int keysRead = 0;
    std::vector<int> promptsBefore;  // 1-based numbers of the lines a prompt came before
    int linesWritten = 0;
    std::string out;
    std::int8_t countAfter = 0;
    bool pagingAfter = true;
};

// Writes lines 1..count (each its number, or the given texts) through the paged writer.
PageRun page(test::ScriptedMachine& m, const std::vector<std::string>& texts) {
    PageRun r;
    r.exitCode = test::runBody(m, [&] {
        resetPaging();
        initConsoleServices();
        for (const std::string& t : texts) pagedWriteLine(t);
    });
    r.countAfter = pageLineCount();
    r.pagingAfter = pagingOn();
    r.keysRead = m.keysRead;
    r.out = m.out;
    // Every prompt must be followed by the erasing sequence; each line ends with CR LF.
    std::size_t at = 0;
    while (at < m.out.size()) {
        if (m.out.compare(at, prompt.size() + erase.size(), prompt + erase) == 0) {
            r.promptsBefore.push_back(r.linesWritten + 1);
            at += prompt.size() + erase.size();
            continue;
        }
        std::size_t end = m.out.find("\r\n", at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "output ends without a line end: " << m.out.substr(at);
            break;
        }
        ++r.linesWritten;
        at = end + 2;
    }
    return r;
}

std::vector<std::string> numbered(int count) {
    std::vector<std::string> texts;
    for (int i = 1; i <= count; ++i) texts.push_back(std::to_string(i));
    return texts;
}

PageRun page(std::uint8_t lastRow, int count, std::vector<KeyPress> keys, std::uint8_t columns = 80) {
    test::ScriptedMachine m;
    m.lastRow = lastRow;
    m.columns = columns;
    for (KeyPress k : keys) m.keys.push_back(k);
    return page(m, numbered(count));
}

TEST(Paging, PromptTextAndErasingSequences) {
    test::ScriptedMachine m;
    m.lastRow = 0;
    m.keys.push_back(enter);
    page(m, {"first"});
    EXPECT_EQ(prompt.size(), 74u);
    EXPECT_EQ(m.out, prompt + erase + "first\r\n");
}

TEST(Paging, ScreenSizes) {
    struct Case {
        const char* name;
        std::uint8_t lastRow;
        int lines;
        std::vector<KeyPress> keys;
        std::vector<int> prompts;
    } cases[] = {
        {"25 rows: 24 lines, then 23 per page", 24, 80, {enter, space, letter('x')}, {25, 48, 71}},
        {"43 rows", 42, 100, {enter, enter}, {43, 84}},
        {"50 rows", 49, 100, {enter, enter}, {50, 98}},
        {"no last-row byte: before every line", 0, 3, {enter, enter, enter}, {1, 2, 3}},
        {"one row", 1, 3, {enter, enter}, {2, 3}},
        {"no terminal (100)", 100, 60, {}, {}},
        {"J writes one more line", 24, 30, {letter('J'), letter('j'), enter}, {25, 26, 27}},
        {"K writes one more line", 24, 30, {letter('k'), letter('K'), space}, {25, 26, 27}},
        {"End stops paging", 24, 200, {endKey}, {25}},
        {"other extended key pages", 24, 50, {f1}, {25, 48}},
        {"Ctrl+Break pages", 24, 50, {ctrlBreak}, {25, 48}},
        {"keypad digit pages", 24, 50, {letter('1')}, {25, 48}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PageRun r = page(c.lastRow, c.lines, c.keys);
        EXPECT_EQ(r.exitCode, exitcode::success);
        EXPECT_EQ(r.promptsBefore, c.prompts);
        EXPECT_EQ(r.linesWritten, c.lines);
        EXPECT_EQ(r.keysRead, static_cast<int>(c.prompts.size()));
    }
}

TEST(Paging, StartsAtMinusTwoAndEndTurnsPagingOff) {
    PageRun none = page(24, 0, {});
    EXPECT_EQ(none.countAfter, -2);
    EXPECT_TRUE(none.pagingAfter);
    PageRun ended = page(24, 30, {endKey});
    EXPECT_FALSE(ended.pagingAfter);
}

TEST(Paging, EscEndsTheProgramWithoutTheWaitingLine) {
    test::ScriptedMachine m;
    m.lastRow = 24;
    m.keys.push_back(esc);
    PageRun r = page(m, numbered(40));
    EXPECT_EQ(r.exitCode, exitcode::success);
    EXPECT_EQ(m.endedWith, exitcode::success);
    EXPECT_EQ(r.linesWritten, 24);
    EXPECT_EQ(r.promptsBefore, (std::vector<int>{25}));
    // The prompt row is left blank: the output ends with the erasing sequence.
    EXPECT_TRUE(m.out.ends_with("24\r\n" + prompt + erase));
    EXPECT_TRUE(m.con.empty());
}

TEST(Paging, WideLinesTakeASecondRow) {
    struct Case {
        const char* name;
        std::uint8_t columns;
        std::size_t firstLength;  // line 1; the others are short
        std::vector<int> prompts;
    } cases[] = {
        {"79 of 80 columns", 80, 79, {25}},
        {"exactly 80 columns", 80, 80, {24}},
        {"200 characters count as two rows only", 80, 200, {24}},
        {"40 columns", 40, 40, {24}},
        {"39 of 40 columns", 40, 39, {25}},
        {"empty line counts as one", 80, 0, {25}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedMachine m;
        m.lastRow = 24;
        m.columns = c.columns;
        m.keys.push_back(endKey);
        std::vector<std::string> texts = numbered(30);
        texts[0] = std::string(c.firstLength, 'w');
        PageRun r = page(m, texts);
        EXPECT_EQ(r.promptsBefore, c.prompts);
        EXPECT_EQ(r.linesWritten, 30);
    }
}

TEST(Paging, WideLineCountsAlsoWithPagingOff) {
    test::ScriptedMachine m;
    m.lastRow = 0;
    m.keys.push_back(endKey);
    PageRun r = page(m, {"a", std::string(80, 'w'), std::string(81, 'w'), "b"});
    // -2, +1 for "a", End; then only the two wide lines count.
    EXPECT_EQ(r.countAfter, 1);
    EXPECT_EQ(r.promptsBefore, (std::vector<int>{1}));
}

// The counter is a signed byte: on a screen so tall that no prompt comes, or with paging off and
// wide lines, it would pass 127. It stops the program with a range check error instead of
// wrapping to -128, which would hold the prompt back for another 250 rows.
TEST(Paging, CounterThatWouldLeaveItsByteIsARangeError) {
    struct Case {
        const char* name;
        std::uint8_t lastRow;
        std::vector<KeyPress> keys;
        std::vector<std::string> texts;
        int linesWritten;
    } cases[] = {
        // -2 + 129 lines = 127; the 130th line would make it 128.
        {"no prompt on 256 rows", 255, {}, numbered(200), 129},
        // -2, +1 for the first line and End; each 80-character line then adds its second row
        // after it is written: 127 after the 128th, 128 after the 129th.
        {"wide lines with paging off", 0, {endKey}, std::vector<std::string>(200, std::string(80, 'w')), 129},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedMachine m;
        m.lastRow = c.lastRow;
        for (KeyPress k : c.keys) m.keys.push_back(k);
        PageRun r = page(m, c.texts);
        EXPECT_EQ(r.exitCode, 201);
        EXPECT_EQ(r.linesWritten, c.linesWritten);
        EXPECT_EQ(r.countAfter, 127);
    }
}

TEST(Paging, LimitIsReadAfreshForEveryLine) {
    test::ScriptedMachine m;
    m.lastRow = 100;
    m.keys.push_back(enter);
    int code = test::runBody(m, [&] {
        resetPaging();
        initConsoleServices();
        for (int i = 0; i < 5; ++i) pagedWriteLine("x");
        m.lastRow = 4;  // count is 4 after the next line: above the limit 2
        pagedWriteLine("y");
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(m.keysRead, 1);
    EXPECT_TRUE(m.out.ends_with("x\r\n" + prompt + erase + "y\r\n"));
}

}  // namespace
}  // namespace stampel
