#pragma once
// Turns the bytes a terminal sends for one keystroke into the BIOS form of the key: the
// character, or character 0 and the scan code of an extended key.

#include <cstddef>
#include <string_view>

#include "machine/machine.h"

namespace stampel::host {

struct KeyDecode {
    enum class Status {
        key,       // key holds the keystroke
        ignored,   // a sequence for no key the BIOS knows; skip it
        needMore,  // the bytes so far begin a longer sequence
    };
    Status status = Status::needMore;
    KeyPress key;
    std::size_t used = 0;  // bytes taken from the start (key and ignored)
};

// Decodes the keystroke at the start of bytes (not empty). With complete set no more bytes will
// follow soon, so an unfinished sequence is decided now: an Esc on its own is the Esc key.
KeyDecode decodeKey(std::string_view bytes, bool complete);

// Scan codes of the extended keys.
namespace scan {
constexpr std::uint8_t f1 = 0x3B;  // F1-F10 are 3Bh-44h
constexpr std::uint8_t home = 0x47;
constexpr std::uint8_t up = 0x48;
constexpr std::uint8_t pageUp = 0x49;
constexpr std::uint8_t left = 0x4B;
constexpr std::uint8_t right = 0x4D;
constexpr std::uint8_t end = 0x4F;
constexpr std::uint8_t down = 0x50;
constexpr std::uint8_t pageDown = 0x51;
constexpr std::uint8_t insert = 0x52;
constexpr std::uint8_t del = 0x53;
constexpr std::uint8_t f11 = 0x85;
constexpr std::uint8_t f12 = 0x86;
constexpr std::uint8_t shiftTab = 0x0F;
constexpr std::uint8_t ctrlAt = 0x03;  // Ctrl+@ (and Ctrl+Space), which sends byte 00h
}  // namespace scan

}  // namespace stampel::host
