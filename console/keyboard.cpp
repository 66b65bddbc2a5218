#include "console/keyboard.h"

namespace stampel {

void initConsoleServices() {}
KeyPress waitKey() { return machine().readKey(); }
std::uint8_t screenColumns() { return 80; }

}  // namespace stampel
