#pragma once
// Decides, shows, confirms and applies the new stamp of one matching directory entry in the
// walk's sector buffer. It writes nothing to the disk: it marks the sector changed.

#include "walk/dir_entry.h"
#include "walk/entry_line.h"
#include "walk/settings.h"
#include "walk/stamp_request.h"

namespace stampel {

// line holds the prefix printed before the entry's name (C:\WORK\); sectorChanged is set when
// the entry's stamp is rewritten and never cleared here. Reads and updates settings() (All,
// Exit). False when the entry is not one the run changes (a long-name entry; a file with /d): it
// gets no line.
bool changeEntry(DirEntry entry, const StampRequest& request, bool& sectorChanged, EntryLine& line);

}  // namespace stampel
