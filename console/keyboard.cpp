#include "console/keyboard.h"

namespace stampel {

namespace {
constexpr std::uint8_t ctrlC = 0x03;
std::uint8_t columns = 80;
}  // namespace

// Read once per run: a later change of video mode is not noticed.
void initConsoleServices() { columns = machine().videoColumns(); }

KeyPress waitKey() {
    KeyPress key = machine().readKey();
    if (key.character != 0) return KeyPress{key.character, 0};
    if (key.scanCode != 0) return KeyPress{0, key.scanCode};
    // The BIOS hands Ctrl+Break over as a key with both codes zero; it counts as Ctrl+C.
    return KeyPress{ctrlC, 0};
}

std::uint8_t screenColumns() { return columns; }

}  // namespace stampel
