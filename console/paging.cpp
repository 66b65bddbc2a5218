#include "console/paging.h"

#include "console/output.h"

namespace stampel {

void resetPaging() {}
void pagedWriteLine(std::string_view text) { writeOutLine(text); }

}  // namespace stampel
