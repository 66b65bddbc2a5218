#pragma once
// Decides, shows, confirms and applies the new stamp of one matching directory entry in the
// walk's sector buffer. It writes nothing to the disk: it marks the sector changed.

#include <cstdint>

#include "walk/dir_entry.h"
#include "walk/entry_line.h"
#include "walk/settings.h"
#include "walk/stamp.h"
#include "walk/stamp_change.h"
#include "walk/stamp_request.h"

namespace stampel {

// The line of an entry whose stamps are shown (--show-stamps), all taken (--all-stamps) or
// confirmed (/c), after its name: the stamps before and after, the question and its answer.
void endRuledLine(DirEntry entry, const StampChange& change, const StampRule& rule, bool& sectorChanged,
                  EntryLine& line);

// line holds the prefix printed before the entry's name (C:\WORK\); sectorChanged is set when
// the entry's stamp is rewritten and never cleared here. Reads and updates settings() (All,
// Exit). False when the entry is not one the run changes (a long-name entry; a file with /d): it
// gets no line. Inline, as the walk asks it of every matching entry and most lines are short.
inline bool changeEntry(DirEntry entry, const StampRequest& request, bool& sectorChanged, EntryLine& line) {
    if (entry.isLongName()) return false;
    if (!settings().includeFiles && !entry.isDirectory()) return false;

    // The host's rule decides which stamps take the new one (--all-stamps), whether a stamp may
    // move later (--clamp) and whether the line shows them (--show-stamps).
    const StampRule& rule = request.rule();
    std::uint32_t oldStamp = packedDateTime(entry.date(), entry.time());
    std::uint32_t newStamp = request.stampFor(oldStamp);
    line.start();
    line.addName(entry);
    if (rule.allStamps || rule.showStamps || settings().confirmEach) {
        endRuledLine(entry, StampChange(entry, newStamp, rule), rule, sectorChanged, line);
        return true;
    }
    // Most lines: the write stamp alone may change, and the line ends after the name.
    if (StampChange::moves(oldStamp, newStamp, rule)) {
        entry.setStamp(timeWord(newStamp), dateWord(newStamp));
        sectorChanged = true;
    } else {
        line.add("No change");
    }
    line.sendLine();
    return true;
}

}  // namespace stampel
