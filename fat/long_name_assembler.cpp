#include "fat/long_name_assembler.h"

#include <algorithm>

#include "base/le.h"
#include "fat/entry.h"
#include "fat/volume_layout.h"

namespace stampel::fat {

void LongNameAssembler::takeSlot(std::span<const std::uint8_t> slot) {
    std::uint8_t order = load8(slot, longName::order);
    std::uint8_t number = order & longName::orderMask;
    if ((order & longName::lastPieceFlag) != 0) {
        // The slot with the flag comes first on disk and carries the highest number.
        if (number == 0 || number > maxSlots) {
            reset();
            return;
        }
        gathered = std::size_t{number} * longName::unitsPerPiece;
        std::fill_n(units.begin(), gathered, char16_t{0xFFFF});
        expected = number;
        checksum = load8(slot, longName::checksum);
    }
    if (expected == 0 || number != expected || load8(slot, longName::checksum) != checksum) {
        reset();
        return;
    }
    std::size_t base = std::size_t{number - 1u} * longName::unitsPerPiece;
    for (std::size_t i = 0; i < longName::unitsPerPiece; ++i) {
        units[base + i] = static_cast<char16_t>(load16(slot, longName::unitOffsets[i]));
    }
    --expected;
}

bool LongNameAssembler::feed(std::span<const std::uint8_t> entry) {
    nameLength = 0;
    if (load8(entry, entry::name) == entry::deletedMarker) {
        reset();
        return false;
    }
    if (isLongNameSlot(load8(entry, entry::attribute))) {
        takeSlot(entry);
        return false;
    }
    bool named = expected == 0 && gathered != 0 &&
                 checksum == longName::shortNameChecksum(entry.subspan(entry::name, entry::nameLength));
    if (named) {
        auto end = std::find(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(gathered), u'\0');
        nameLength = static_cast<std::size_t>(end - units.begin());
    }
    reset();
    return named;
}

}  // namespace stampel::fat
