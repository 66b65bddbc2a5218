#pragma once
// Whether --long-names would have found what a run without it missed: the directory of the
// path that was not there, or an entry for a target that nothing matched. Asked only after such
// a run, so that the line telling of the miss can say so; it reads the volume, writes nothing.

#include "base/code_page.h"
#include "fat/sector_source.h"
#include "fat/volume_layout.h"
#include "machine/machine.h"

namespace stampel::host {

// note: what the run missed (noSuchDirectory or noEntryMatched), its whole path as the program
// has it ("C:\EFI\MICROSOFT", "C:\LOADER\ENTRIES\SOME?LONG?NAME*.CONF"). Matches as the walk does with
// --long-names: each directory by its 8.3 or its long name, the target's pattern too.
bool longNamesWouldFind(fat::SectorSource& source, const fat::VolumeLayout& layout, const RunNote& note,
                        const CodePage& codePage);

}  // namespace stampel::host
