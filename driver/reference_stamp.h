#pragma once
// The stamp of a reference file (or directory) as the six fields of a DateSpec.

#include <string_view>

#include "walk/settings.h"

namespace stampel {

// Unpacks the stamp of the first entry matching fileName (wildcards allowed, any attributes)
// into all six fields of dateSpec. Keeps the search's DOS error code for the exit report.
// False after writing "Couldn't find reference file ..." on the console.
bool readReferenceStamp(std::string_view fileName, DateSpec& dateSpec);

}  // namespace stampel
