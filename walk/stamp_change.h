#pragma once
// Which stamps of a matching entry a change rewrites, and whether it changes anything. The
// write stamp always takes the new stamp. When the host asks for every stamp (--all-stamps),
// the creation stamp (with its hundredths 0) and the last-access date take it too, so that
// images built at different times can end up byte for byte the same. Under --clamp each stamp
// is clamped on its own: it only ever moves earlier.

#include <cstdint>

#include "walk/dir_entry.h"
#include "walk/settings.h"

namespace stampel {

class StampChange {
public:
    // newStamp: the packed date-time that the entry's write stamp is to take.
    StampChange(const DirEntry& entry, std::uint32_t newStamp, StampRule rule);

    bool changesAnything() const { return writeStamp || creationStamp || accessDate; }
    // Stores the stamps that change; every other byte of the entry stays.
    void apply(DirEntry& entry) const;

private:
    std::uint32_t newStamp;
    bool writeStamp = false;
    bool creationStamp = false;
    bool accessDate = false;
};

}  // namespace stampel
