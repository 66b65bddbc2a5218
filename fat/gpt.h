#pragma once
// The GUID partition table: the header at LBA 1 (its backup at the last LBA) and the entries
// of the partition entry array that it names.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace stampel::fat::gpt {

// Byte offsets into the header's logical sector, with each field's width.
constexpr std::size_t signature = 0;          // 8 bytes: signatureText
constexpr std::size_t revision = 8;           // 32 bits: revision1
constexpr std::size_t headerSize = 12;        // 32 bits, bytes covered by the header CRC-32
constexpr std::size_t headerCrc32 = 16;       // 32 bits, computed with this field zero
constexpr std::size_t myLba = 24;             // 64 bits, the LBA of this header
constexpr std::size_t alternateLba = 32;      // 64 bits, the LBA of the other header
constexpr std::size_t firstUsableLba = 40;    // 64 bits
constexpr std::size_t lastUsableLba = 48;     // 64 bits
constexpr std::size_t entryArrayLba = 72;     // 64 bits
constexpr std::size_t entryCount = 80;        // 32 bits
constexpr std::size_t entrySize = 84;         // 32 bits, bytes: 128 times a power of two
constexpr std::size_t entryArrayCrc32 = 88;   // 32 bits
constexpr std::string_view signatureText = "EFI PART";
constexpr std::uint32_t smallestHeaderBytes = 92;
constexpr std::uint32_t smallestEntryBytes = 128;
constexpr std::uint64_t primaryHeaderLba = 1;
constexpr std::uint32_t revision1 = 0x00010000;

// Byte offsets into one partition entry, with each field's width.
constexpr std::size_t typeGuid = 0;           // 16 bytes; all zero: the entry is unused
constexpr std::size_t uniqueGuid = 16;        // 16 bytes
constexpr std::size_t firstLba = 32;          // 64 bits
constexpr std::size_t lastLba = 40;           // 64 bits, inclusive
constexpr std::size_t guidBytes = 16;

// The EFI system partition's type GUID C12A7328-F81F-11D2-BA4B-00A0C93EC93B as stored: the
// first three fields little-endian.
constexpr std::array<std::uint8_t, guidBytes> espTypeGuid{
    0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11, 0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};

// The logical sector sizes a GPT is found at, in bytes.
constexpr std::uint32_t smallSectorBytes = 512;
constexpr std::uint32_t largeSectorBytes = 4096;

}  // namespace stampel::fat::gpt
