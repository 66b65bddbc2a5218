#include "machine/machine.h"

#include <cstdlib>

namespace stampel {

namespace {
Machine* currentMachine = nullptr;
}

Machine& machine() {
    // Every entry into the program sets the machine first; reaching here without one is a
    // programming error, not a condition the program can report through the machine.
    if (currentMachine == nullptr) std::abort();
    return *currentMachine;
}

void setMachine(Machine* m) { currentMachine = m; }

}  // namespace stampel
