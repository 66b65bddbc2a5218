#include "walk/stamp_line.h"

#include "fat/stamp_text.h"

namespace stampel {

namespace {

void addStamp(std::string& out, const std::string& before, bool moves, const std::string& after) {
    out += before;
    if (moves) {
        out += " -> ";
        out += after;
    }
}

}  // namespace

std::string stampsShown(const DirEntry& entry, const StampChange& change, const StampRule& rule) {
    std::uint32_t taken = change.stampTaken();
    std::uint16_t newDate = dateWord(taken);
    std::uint16_t newTime = timeWord(taken);
    std::string out;
    addStamp(out, fat::stampText(entry.date(), entry.time()), change.movesWriteStamp(),
             fat::stampText(newDate, newTime));
    if (!rule.allStamps) return out;
    out += ", created ";
    addStamp(out, fat::creationText(entry.creationDate(), entry.creationTime(), entry.creationHundredths()),
             change.movesCreationStamp(), fat::creationText(newDate, newTime, 0));
    out += ", accessed ";
    addStamp(out, fat::dateText(entry.accessDate()), change.movesAccessDate(), fat::dateText(newDate));
    return out;
}

}  // namespace stampel
