#pragma once
// The program's parameters: the DOS command tail cut at every run of bytes 0 to 32 (blank, tab,
// control characters). There is no quoting and no escape.

#include <string_view>
#include <vector>

#include "base/text.h"

namespace stampel {

// The parameters of tail, in the order in which they stand, exactly as typed.
std::vector<Text255> splitParameters(std::string_view tail);

// The parameters of this run (parameter 1 first), from the machine's command tail.
std::vector<Text255> programParameters();

}  // namespace stampel
