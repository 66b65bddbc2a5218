#pragma once
// A line writer that pauses when the screen is full.

#include <string_view>

namespace stampel {

void resetPaging();  // paging on, counter at its start value
void pagedWriteLine(std::string_view text);

}  // namespace stampel
