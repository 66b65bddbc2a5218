#pragma once
// The 32-byte directory entry: its fields, the markers in its first name byte and the
// attribute bits.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace stampel::fat::entry {

constexpr std::size_t size = 32;

// Byte offsets into the entry, with each field's width.
constexpr std::size_t name = 0;          // 8 bytes, blank padded
constexpr std::size_t extension = 8;     // 3 bytes, blank padded
constexpr std::size_t nameLength = 11;   // name and extension together
constexpr std::size_t attribute = 11;    // 8 bits
constexpr std::size_t caseFlags = 12;    // 8 bits: lowerCaseName, lowerCaseExtension
constexpr std::size_t creationHundredths = 13;  // 8 bits, 10 ms units past the time word's second (0-199)
constexpr std::size_t creationTime = 14;        // 16 bits, packed like the time word
constexpr std::size_t creationDate = 16;        // 16 bits, packed like the date word
constexpr std::size_t accessDate = 18;          // 16 bits, packed like the date word
constexpr std::size_t firstClusterHigh = 20;    // 16 bits: FAT32 only, the cluster's high word
constexpr std::size_t time = 22;         // 16 bits, packed (fat/stamp.h)
constexpr std::size_t date = 24;         // 16 bits, packed (fat/stamp.h)
constexpr std::size_t firstCluster = 26; // 16 bits: the cluster, or its low word on FAT32
constexpr std::size_t fileSize = 28;     // 32 bits, bytes

// The names of the first two entries of every subdirectory: itself and its parent.
constexpr std::string_view dotName = ".          ";
constexpr std::string_view dotDotName = "..         ";

// Markers in the first name byte.
constexpr std::uint8_t endMarker = 0x00;      // free, and so is every entry after it
constexpr std::uint8_t deletedMarker = 0xE5;
constexpr std::uint8_t dotMarker = 0x2E;      // "." and ".." of a subdirectory
constexpr std::uint8_t escapedE5 = 0x05;      // stands for a first name byte of E5h

// Attribute bits.
constexpr std::uint8_t readOnly = 0x01;
constexpr std::uint8_t hidden = 0x02;
constexpr std::uint8_t system = 0x04;
constexpr std::uint8_t volumeLabel = 0x08;
constexpr std::uint8_t directory = 0x10;
constexpr std::uint8_t archive = 0x20;
constexpr std::uint8_t longNameMask = 0x0F;   // all four low bits: a long-name entry

// Case flags: the name or the extension, stored in capitals, is shown in small letters (as
// Windows NT writes a name like "loader" without a long name, and Linux and mtools read it).
constexpr std::uint8_t lowerCaseName = 0x08;
constexpr std::uint8_t lowerCaseExtension = 0x10;

}  // namespace stampel::fat::entry
