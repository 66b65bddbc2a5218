#pragma once
// Which stamps of a matching entry a change rewrites, and whether it changes anything. The
// write stamp always takes the new stamp. When the host asks for every stamp (--all-stamps),
// the creation stamp (with its hundredths 0) and the last-access date take it too, so that
// images built at different times can end up byte for byte the same. Under --clamp each stamp
// is clamped on its own: it only ever moves earlier.

#include <cstdint>

#include "walk/dir_entry.h"
#include "walk/stamp.h"
#include "walk/settings.h"

namespace stampel {

// Inline, as the walk makes one for every entry it shows.
class StampChange {
public:
    // newStamp: the packed date-time that the entry's write stamp is to take.
    StampChange(const DirEntry& entry, std::uint32_t newStamp, StampRule rule) : newStamp(newStamp) {
        writeStamp = moves(packedDateTime(entry.date(), entry.time()), newStamp, rule);
        if (!rule.allStamps) return;
        std::uint32_t created = packedDateTime(entry.creationDate(), entry.creationTime());
        creationStamp = moves(creationMoment(created, entry.creationHundredths()),
                              creationMoment(newStamp, 0), rule);
        accessDate = moves(entry.accessDate(), dateWord(newStamp), rule);
    }

    // Whether a stamp that is now current is to become wanted. Packed stamps order as their
    // moments do (date word above time word), so plain comparisons serve.
    template <typename T>
    static bool moves(T current, T wanted, StampRule rule) {
        return wanted != current && (!rule.clampToEarlier || wanted < current);
    }

    bool changesAnything() const { return writeStamp || creationStamp || accessDate; }
    // Which stamps take the new one.
    bool movesWriteStamp() const { return writeStamp; }
    bool movesCreationStamp() const { return creationStamp; }
    bool movesAccessDate() const { return accessDate; }
    std::uint32_t stampTaken() const { return newStamp; }
    // Stores the stamps that change; every other byte of the entry stays.
    void apply(DirEntry& entry) const {
        if (writeStamp) entry.setStamp(timeWord(newStamp), dateWord(newStamp));
        if (creationStamp) entry.setCreationStamp(timeWord(newStamp), dateWord(newStamp), 0);
        if (accessDate) entry.setAccessDate(dateWord(newStamp));
    }

private:
    // The creation stamp with its hundredths as the lowest byte, so that one comparison orders it.
    static std::uint64_t creationMoment(std::uint32_t packed, std::uint8_t hundredths) {
        return (std::uint64_t{packed} << 8) | hundredths;
    }

    std::uint32_t newStamp;
    bool writeStamp = false;
    bool creationStamp = false;
    bool accessDate = false;
};

}  // namespace stampel
