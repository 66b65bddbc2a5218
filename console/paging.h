#pragma once
// A line writer that pauses when the screen is full.

#include <cstdint>
#include <string_view>

namespace stampel {

void resetPaging();  // paging on, counter at its start value
void pagedWriteLine(std::string_view text);

// The writer's state: paging stays on until the End key; the counter holds the screen rows
// used since the last prompt and starts at -2, which lets two more lines onto the first screen.
bool pagingOn();
std::int8_t pageLineCount();

}  // namespace stampel
