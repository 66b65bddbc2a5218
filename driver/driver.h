#pragma once

#include <string_view>

#include "walk/settings.h"

namespace stampel {

// The help gate: no parameter in commandTail, or a "?" anywhere in the first one as typed. The
// program then shows its synopsis and does nothing else.
bool asksForHelp(std::string_view commandTail);

// The program from start-up to its end, with what the host asks for; run it through runProgram
// (machine/termination.h).
void stampelMain(const HostRequests& requests);

}  // namespace stampel
