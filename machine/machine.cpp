#include "machine/machine.h"

namespace stampel {

namespace detail {
Machine* currentMachine = nullptr;
}

void setMachine(Machine* m) { detail::currentMachine = m; }

}  // namespace stampel
