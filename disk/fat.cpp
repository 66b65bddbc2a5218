#include "disk/fat.h"

namespace stampel {

bool nextCluster(std::uint16_t&) { return false; }

}  // namespace stampel
