#include "undo/checks.h"

#include <span>

#include "undo/stamp_bytes.h"

namespace stampel::host {

std::string recordRefusal(const UndoRecord& record, std::size_t index, const VolumeGeometry& geometry,
                          bool allStamps) {
    std::string which = "undo log record " + std::to_string(index + 1) + " (sector " +
                        std::to_string(record.firstSector) + ")";
    // A run writes directory sectors only: the root directory and the data area, never the boot
    // sector or the FATs in front of them.
    std::uint64_t end = std::uint64_t{record.firstSector} + record.count;
    if (record.firstSector < geometry.firstRootSector || end > geometry.totalSectors) {
        return which + " lies outside the volume's directory sectors";
    }
    if (!onlyStampBytesDiffer(std::span(record.oldBytes), std::span(record.newBytes), allStamps)) {
        return which + " changes more than the stamps of entries" +
               (allStamps ? "" : " (bytes 22 to 25; the log is of a run without --all-stamps)");
    }
    return {};
}

}  // namespace stampel::host
