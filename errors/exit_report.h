#pragma once
// The report written when a run-time error ends the program. It sits first in the chain of exit
// handlers and stays silent on every other end.

#include <string_view>
#include <vector>

#include "base/text.h"

namespace stampel {

// Resets the report's state, saves the installed exit handler and puts exitReport in its place.
// The stack reserve that lets a stack overflow still be reported is the walk's depth budget
// (checkStackDepth in base/checks.h): the walk stops with error 202 long before the real
// stack runs out, so nothing is raised here.
void installExitReport();
// Keeps the first 30 characters of name and the first 10 of version for the report, and the
// program's parameters as typed for its command line.
void setProgramInfo(std::string_view name, std::string_view version,
                    std::vector<Text255> parameters);
// Called by the termination sequence on every end; writes only after a run-time error.
void exitReport();

}  // namespace stampel
