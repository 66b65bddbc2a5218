#pragma once
// What a record of an undo log must show before anything of the log is put back: that it
// writes inside the directory area of its volume and that its bytes before and after differ
// only where a run may change them.

#include <string>

#include "image/boot_sector.h"
#include "undo/record.h"

namespace stampel::host {

// Why record (number index in the log) cannot be one that a run wrote on a volume of
// geometry, or empty. allStamps: the log says the run had --all-stamps.
std::string recordRefusal(const UndoRecord& record, std::size_t index, const VolumeGeometry& geometry,
                          bool allStamps);

}  // namespace stampel::host
