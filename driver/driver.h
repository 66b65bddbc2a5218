#pragma once

#include "walk/settings.h"

namespace stampel {

// The program from start-up to its end, with the stamp rule the host asks for; run it through
// runProgram (machine/termination.h).
void stampelMain(const StampRule& rule);

}  // namespace stampel
