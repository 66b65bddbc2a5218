#pragma once
// The partition table of a disk image: an MBR's four primary entries and the logical drives of
// its extended partition, numbered the usual way (1-4 primary, 5 and up logical in chain
// order), or the entries of the GPT behind a protective MBR (image/gpt.h).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fat/partition_table.h"

namespace stampel::host {

class ImageSource;

struct Partition {
    unsigned number = 0;
    std::uint8_t type = 0;     // MBR partition type; 0 for a GPT entry
    std::uint64_t offset = 0;  // bytes from the start of the image
    std::uint64_t length = 0;  // bytes
    std::string typeName;      // for messages: "type 06h", "EFI system partition", "type <GUID>"
    bool preferred = false;    // tried first when no partition is named: a FAT type, the ESP
    std::string fault;         // why it cannot be opened (it overlaps another ...); empty if it can
};

// The partitions of an image and the scheme that lists them. A GPT disk (a protective entry
// in its MBR, also beside others) is read as GPT; fault says why a table of a known scheme
// cannot be read.
struct PartitionTable {
    enum class Scheme { none, mbr, gpt };
    Scheme scheme = Scheme::none;
    std::vector<Partition> partitions;
    std::string fault;
};

namespace mbr = fat::mbr;

bool isExtendedType(std::uint8_t type);
bool isFatType(std::uint8_t type);  // 01h, 04h, 06h, 0Eh

// True when sector (512 bytes or more) carries a plausible partition table: the signature,
// boot flags 00h or 80h, and at least one used entry, none of them at sector 0 unless allowed.
bool looksLikeMbr(std::span<const std::uint8_t> sector, bool entryMayStartAtZero);

// Marks each partition that shares bytes with another one (placed partitions only: a
// partition of length 0 lies nowhere); neither of them can be opened.
void markOverlaps(std::vector<Partition>& partitions);

// The partition table of the image: GPT behind a protective MBR, else the MBR's partitions,
// primary ones first (the extended partition itself is not listed; a damaged chain of logical
// drives ends the list where the damage is). Scheme none when sector 0 holds no table.
PartitionTable readPartitionTable(const ImageSource& image);


}  // namespace stampel::host
