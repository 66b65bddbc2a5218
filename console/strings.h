#pragma once
// Small text routines over the program's code page 437 texts.

#include <cstdint>
#include <string_view>

#include "base/text.h"

namespace stampel {

// Upper case, folding the accented small letters of code page 437 as DOS does.
Text255 upperCaseText(std::string_view text);
// count copies of c.
Text255 repeatChar(std::uint8_t count, char c);
// text cut or blank-filled on the right to exactly width characters.
Text255 padRight(std::string_view text, std::uint8_t width);
// Signed decimal with "," between groups of three digits; -2147483648 raises error 215.
Text<20> groupThousands(std::int32_t value);

}  // namespace stampel
