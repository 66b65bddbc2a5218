#pragma once
// The directory walk: root directory, then subdirectories along their cluster chains.

#include <string_view>

#include "base/text.h"
#include "walk/settings.h"

namespace stampel {

// What a walk found beyond the lines it wrote: whether the path led to a target directory, and
// whether any entry there was one the run changes (its line written).
struct WalkOutcome {
    bool targetReached = false;
    bool entryMatched = false;
    // When no target was reached: the deepest directory of the path that was not found (its
    // parent's prefix and the component as typed, C:\WORK\NODIR).
    Text255 missingDirectory;
    int missingDepth = -1;
};

WalkOutcome walkRootDirectory(std::string_view pathBelowRoot, const DateSpec& dateSpec,
                              std::string_view prefix);

}  // namespace stampel
