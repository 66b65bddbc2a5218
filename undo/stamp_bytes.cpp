#include "undo/stamp_bytes.h"

#include <algorithm>

#include "fat/entry.h"

namespace stampel::host {

namespace {

namespace entry = fat::entry;

// The fields lie back to back, so each group is one run of bytes.
static_assert(entry::date == entry::time + 2);
static_assert(entry::creationTime == entry::creationHundredths + 1 && entry::creationDate == entry::creationTime + 2 &&
              entry::accessDate == entry::creationDate + 2);

bool within(std::size_t offset, std::size_t field, std::size_t width) {
    return offset >= field && offset < field + width;
}

}  // namespace

bool stampByte(std::size_t offsetInEntry, bool allStamps) {
    std::size_t at = offsetInEntry % entry::size;
    if (within(at, entry::time, 4)) return true;  // the time word, then the date word
    // The creation hundredths, time and date, then the last-access date.
    return allStamps && within(at, entry::creationHundredths, entry::accessDate + 2 - entry::creationHundredths);
}

bool onlyStampBytesDiffer(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, bool allStamps) {
    if (a.size() != b.size()) return false;
    // Most copies compared are the same (no other program wrote the sector): one comparison.
    if (std::equal(a.begin(), a.end(), b.begin())) return true;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && !stampByte(i, allStamps)) return false;
    }
    return true;
}

}  // namespace stampel::host
