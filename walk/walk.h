#pragma once
// The directory walk: root directory, then subdirectories along their cluster chains.

#include <string_view>

#include "walk/settings.h"

namespace stampel {

void walkRootDirectory(std::string_view pathBelowRoot, const DateSpec& dateSpec,
                       std::string_view prefix);

}  // namespace stampel
