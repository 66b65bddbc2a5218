#pragma once
// Cluster chains through the first copy of the file allocation table.

#include <cstdint>

namespace stampel {

// On true, cluster holds the next cluster of the chain; false ends the chain (with a report
// for any marker but the ordinary end of chain).
bool nextCluster(std::uint16_t& cluster);

// Loads the FAT sector buffer with the sectors from relative (counted from the first FAT
// sector): two on FAT12, one on FAT16, never past the table's end. Ends the program when the
// read fails.
void readFatSectors(std::uint16_t relative);

}  // namespace stampel
