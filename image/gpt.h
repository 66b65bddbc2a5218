#pragma once
// The GUID partition table behind a protective MBR: the header at LBA 1, its backup at the
// last LBA, and the partition entry array that each of them names, all checked by CRC-32.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fat/gpt.h"
#include "image/partition_table.h"

namespace stampel::host {

class ImageSource;

namespace gpt = fat::gpt;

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
bool readGpt(const ImageSource& image, std::vector<Partition>& partitions, std::string& reason);

}  // namespace stampel::host
