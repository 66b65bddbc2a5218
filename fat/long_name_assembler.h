#pragma once
// Gathers a long name from its slots as a directory's entries come by, one by one in directory
// order, and gives it for the short entry that follows them when the slots stand in order and
// carry that entry's checksum.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fat/long_name.h"

namespace stampel::fat {

class LongNameAssembler {
public:
    // The most slots a long name takes: 255 characters.
    static constexpr std::uint8_t maxSlots = 20;

    // Takes the next entry of a directory (never the end marker or one past it). A long-name
    // slot is gathered, a deleted entry drops what was gathered, and a short entry ends the
    // gathering: true when the slots right before it are the whole name, from its last piece
    // down to its first, each with the short entry's checksum. name() then holds that name
    // until the next entry is fed.
    bool feed(std::span<const std::uint8_t> entry);

    // The UTF-16 units of the name that feed last gave, up to its 0 terminator.
    std::u16string_view name() const { return {units.data(), nameLength}; }

    // Drops whatever was gathered, as at the start of a directory.
    void reset() {
        gathered = 0;
        expected = 0;
    }

private:
    void takeSlot(std::span<const std::uint8_t> slot);

    std::array<char16_t, std::size_t{maxSlots} * longName::unitsPerPiece> units{};
    std::size_t gathered = 0;    // units of the name being gathered: its slots x 13; 0 none
    std::uint8_t expected = 0;   // the number of the slot that must come next; 0 none
    std::uint8_t checksum = 0;   // the one every slot of the name carries
    std::size_t nameLength = 0;  // of the name that feed last gave
};

}  // namespace stampel::fat
