#pragma once

namespace stampel {

// The program from start-up to its end; run it through runProgram (machine/termination.h).
void stampelMain();

}  // namespace stampel
