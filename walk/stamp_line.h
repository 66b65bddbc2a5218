#pragma once
// The stamps that --show-stamps puts at the end of an entry's line: the time written before and
// after the change ("1998-03-04 10:00:00 -> 2001-02-03 04:05:06"), with --all-stamps also the
// creation stamp and the last-access date; for an entry that keeps its stamps, each one once.

#include <string>

#include "walk/dir_entry.h"
#include "walk/settings.h"
#include "walk/stamp_change.h"

namespace stampel {

// entry as it is before the change.
std::string stampsShown(const DirEntry& entry, const StampChange& change, const StampRule& rule);

}  // namespace stampel
