#include "driver/driver.h"

#include "console/output.h"

namespace stampel {

void stampelMain() { writeOutLine("Stampel v2.5"); }

}  // namespace stampel
