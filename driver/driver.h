#pragma once

#include "walk/settings.h"

namespace stampel {

// The program from start-up to its end, with what the host asks for; run it through runProgram
// (machine/termination.h).
void stampelMain(const HostRequests& requests);

}  // namespace stampel
