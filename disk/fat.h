#pragma once
// Cluster chains through the file allocation table: its first copy, or on a FAT32 drive whose
// mirroring is off its active copy.

#include <cstdint>

namespace stampel {

// On true, cluster holds the next cluster of the chain; false ends the chain (with a report
// for any marker but the ordinary end of chain).
bool nextCluster(std::uint32_t& cluster);

// Loads the FAT sector buffer with the sectors from relative (counted from the first FAT
// sector of the copy in use): two on FAT12, one on FAT16 and FAT32, never past the table's end.
// Ends the program when the read fails.
void readFatSectors(std::uint32_t relative);

}  // namespace stampel
