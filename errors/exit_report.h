#pragma once
// The report written when a run-time error ends the program.

#include <string_view>

namespace stampel {

void installExitReport();
void setProgramInfo(std::string_view name, std::string_view version);
void exitReport();

}  // namespace stampel
