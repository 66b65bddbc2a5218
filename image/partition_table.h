#pragma once
// The MBR partition table of a disk image: the four primary entries and the logical drives of
// the extended partition, numbered the usual way (1-4 primary, 5 and up logical in chain order).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fat/partition_table.h"

namespace stampel::host {

class ImageFile;

struct Partition {
    unsigned number = 0;
    std::uint8_t type = 0;
    std::uint64_t offset = 0;  // bytes from the start of the image
    std::uint64_t length = 0;  // bytes
};

namespace mbr = fat::mbr;

bool isExtendedType(std::uint8_t type);
bool isFatType(std::uint8_t type);  // 01h, 04h, 06h, 0Eh

// True when sector (512 bytes or more) carries a plausible partition table: the signature,
// boot flags 00h or 80h, and at least one used entry.
bool looksLikeMbr(std::span<const std::uint8_t> sector);

// Every used partition of the image, primary ones first; the extended partition itself is
// not listed. False with a reason when sector 0 holds no partition table; a damaged chain of
// logical drives ends the list where the damage is.
bool readPartitions(const ImageFile& image, std::vector<Partition>& partitions,
                    std::string& reason);

}  // namespace stampel::host
