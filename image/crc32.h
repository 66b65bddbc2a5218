#pragma once
// The CRC-32 of GPT headers and partition entry arrays (the one of zlib and Ethernet:
// polynomial 04C11DB7h, reflected, initial value and final XOR FFFFFFFFh).

#include <cstdint>
#include <span>

namespace stampel::host {

// The CRC-32 of bytes, continued from the CRC-32 of the bytes before them (0 for none).
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous = 0);

}  // namespace stampel::host
