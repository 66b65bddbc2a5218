#pragma once
// The GUID partition table behind a protective MBR: the header at LBA 1, its backup at the
// last LBA, and the partition entry array that each of them names, all checked by CRC-32.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/partition_table.h"

namespace stampel::host {

class ImageFile;

namespace gpt {
// Header fields (offsets into the header's LBA).
constexpr std::size_t signature = 0;          // 8 bytes: "EFI PART"
constexpr std::size_t headerSize = 12;        // 32 bits: bytes covered by the header CRC-32
constexpr std::size_t headerCrc32 = 16;       // 32 bits, computed with this field zero
constexpr std::size_t myLba = 24;             // 64 bits: the LBA of this header
constexpr std::size_t firstUsableLba = 40;    // 64 bits
constexpr std::size_t lastUsableLba = 48;     // 64 bits
constexpr std::size_t entryArrayLba = 72;     // 64 bits
constexpr std::size_t entryCount = 80;        // 32 bits
constexpr std::size_t entrySize = 84;         // 32 bits: bytes, 128 times a power of two
constexpr std::size_t entryArrayCrc32 = 88;   // 32 bits
constexpr std::uint32_t smallestHeaderBytes = 92;
constexpr std::uint32_t smallestEntryBytes = 128;
constexpr std::uint64_t primaryHeaderLba = 1;

// Partition entry fields (offsets into one entry).
constexpr std::size_t typeGuid = 0;           // 16 bytes; all zero: the entry is unused
constexpr std::size_t firstLba = 32;          // 64 bits
constexpr std::size_t lastLba = 40;           // 64 bits, inclusive
constexpr std::size_t guidBytes = 16;

// The logical sector sizes a GPT is looked for at, in bytes.
constexpr std::uint32_t smallSectorBytes = 512;
constexpr std::uint32_t largeSectorBytes = 4096;
}  // namespace gpt

// A GPT header in host order.
struct GptHeader {
    std::uint32_t headerSize = 0;
    std::uint64_t myLba = 0;
    std::uint64_t firstUsableLba = 0;
    std::uint64_t lastUsableLba = 0;
    std::uint64_t entryArrayLba = 0;
    std::uint32_t entryCount = 0;
    std::uint32_t entrySize = 0;
    std::uint32_t entryArrayCrc32 = 0;
};

// Decodes and checks the header read at lba (one logical sector): false with the reason that
// names the first bad field.
bool decodeGptHeader(std::span<const std::uint8_t> sector, std::uint64_t lba, GptHeader& header,
                     std::string& reason);

// The type GUID as it is written ("C12A7328-F81F-11D2-BA4B-00A0C93EC93B") from its 16 bytes.
std::string guidText(std::span<const std::uint8_t> guid);

// The partitions of a GPT disk numbered by their entry (the first entry is partition 1):
// from the primary header and array when they check, else from the backup ones. Partitions
// that reach past the image's end, leave the usable area or overlap another carry a fault.
// False with a reason naming what is wrong with both headers.
bool readGpt(const ImageFile& image, std::vector<Partition>& partitions, std::string& reason);

}  // namespace stampel::host
