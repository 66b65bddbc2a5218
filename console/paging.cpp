#include "console/paging.h"

#include "base/checks.h"
#include "base/text.h"
#include "console/keyboard.h"
#include "console/output.h"
#include "console/strings.h"
#include "machine/exit_codes.h"
#include "machine/machine.h"
#include "machine/termination.h"

namespace stampel {

namespace {

struct PagingState {
    bool on = true;
    std::int8_t lineCount = -2;
};

PagingState& state() {
    static PagingState s;
    return s;
}

constexpr std::string_view prompt =
    "-- [Enter] & [Space]=line, [End]=continuous, [Esc]=exit, [j] & [k]=line --";
constexpr std::uint8_t promptLength = static_cast<std::uint8_t>(prompt.size());
static_assert(prompt.size() == 74);

constexpr std::uint8_t escKey = 27;
constexpr std::uint8_t endScanCode = 0x4F;

void addToCount(int delta) {
    state().lineCount = checkedNarrow<std::int8_t>(state().lineCount + delta);
}

// The limit follows the screen as it is now: the BIOS keeps the number of the last text row.
bool screenFull() {
    int limit = static_cast<int>(machine().lastTextRow()) - 2;
    return state().lineCount > limit;
}

// Shows the prompt, waits for a key, blanks the prompt row again and acts on the key.
void pauseForKey() {
    writeOut(prompt);
    KeyPress key = waitKey();
    writeOut(repeatChar(promptLength, '\b'));
    writeOut(repeatChar(promptLength, ' '));
    writeOut(repeatChar(promptLength, '\b'));
    char c = static_cast<char>(key.character);
    if (key.character == escKey) {
        haltProgram(exitcode::success);  // the waiting line is not written
    } else if (key.scanCode == endScanCode) {
        state().on = false;
    } else if (c == 'j' || c == 'J' || c == 'k' || c == 'K') {
        addToCount(-1);  // one more line before the next prompt
    } else {
        state().lineCount = 0;  // a whole new screen
    }
}

}  // namespace

void resetPaging() { state() = PagingState{}; }

bool pagingOn() { return state().on; }
std::int8_t pageLineCount() { return state().lineCount; }

void pagedWriteLine(std::string_view text) {
    Text255 line(text);
    if (state().on) {
        addToCount(1);
        if (screenFull()) pauseForKey();
    }
    writeOutLine(line.view());
    // A line that reaches the right edge of the screen takes a second row.
    if (line.size() >= screenColumns()) addToCount(1);
}

}  // namespace stampel
