#pragma once

#include <cstdint>

#include "console/text.h"

namespace stampel {

Text255 errorText(std::uint8_t errorNumber);

}  // namespace stampel
