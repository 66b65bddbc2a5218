#include "errors/exit_report.h"

namespace stampel {

void installExitReport() {}
void setProgramInfo(std::string_view, std::string_view) {}
void exitReport() {}

}  // namespace stampel
