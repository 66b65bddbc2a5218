#include "walk/stamp_change.h"

#include "walk/stamp.h"

namespace stampel {

namespace {

// The creation stamp with its hundredths as the lowest byte, so that one comparison orders it.
std::uint64_t creationMoment(std::uint32_t packed, std::uint8_t hundredths) {
    return (std::uint64_t{packed} << 8) | hundredths;
}

// Whether a stamp that is now current is to become wanted. Packed stamps order as their
// moments do (date word above time word), so plain comparisons serve.
template <typename T>
bool moves(T current, T wanted, StampRule rule) {
    return wanted != current && (!rule.clampToEarlier || wanted < current);
}

}  // namespace

StampChange::StampChange(const DirEntry& entry, std::uint32_t newStamp, StampRule rule)
    : newStamp(newStamp) {
    writeStamp = moves(packedDateTime(entry.date(), entry.time()), newStamp, rule);
    if (!rule.allStamps) return;
    std::uint32_t created = packedDateTime(entry.creationDate(), entry.creationTime());
    creationStamp = moves(creationMoment(created, entry.creationHundredths()),
                          creationMoment(newStamp, 0), rule);
    accessDate = moves(entry.accessDate(), dateWord(newStamp), rule);
}

void StampChange::apply(DirEntry& entry) const {
    if (writeStamp) entry.setStamp(timeWord(newStamp), dateWord(newStamp));
    if (creationStamp) entry.setCreationStamp(timeWord(newStamp), dateWord(newStamp), 0);
    if (accessDate) entry.setAccessDate(dateWord(newStamp));
}

}  // namespace stampel
