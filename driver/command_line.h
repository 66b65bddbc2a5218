#pragma once
// The command line: options into Settings, date parts into a DateSpec, the directory argument
// into the target path. Every option and field set is echoed on standard output; a bad part is
// reported on the console.

#include "base/text.h"
#include "driver/date_order.h"
#include "driver/field_value.h"
#include "driver/reference_stamp.h"
#include "walk/settings.h"

namespace stampel {

// Reads every parameter of the run. targetPath keeps its value unless a directory argument is
// given; dateSpec starts with every field kept. False after the first bad part, whose message is
// already on the console.
bool parseCommandLine(Text255& targetPath, DateSpec& dateSpec);

}  // namespace stampel
