#pragma once
// The error words of absolute disk transfers: the device-driver code in the low byte, the BIOS
// disk status in the high byte.

#include <cstdint>

namespace stampel::host::errorword {

constexpr std::uint16_t writeProtected = 0x0300;  // driver 00h, BIOS 03h
constexpr std::uint16_t unknownUnit = 0x0001;     // driver 01h
constexpr std::uint16_t sectorNotFound = 0x0408;  // driver 08h, BIOS 04h
constexpr std::uint16_t writeFault = 0x000A;      // driver 0Ah
constexpr std::uint16_t readFault = 0x000B;       // driver 0Bh

}  // namespace stampel::host::errorword
