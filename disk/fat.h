#pragma once
// Cluster chains through the first copy of the file allocation table.

#include <cstdint>

namespace stampel {

// On true, cluster holds the next cluster of the chain; false ends the chain (with a report
// for any marker but the ordinary end of chain).
bool nextCluster(std::uint16_t& cluster);

}  // namespace stampel
