#pragma once
// Small text routines over the program's code page 437 texts.

#include <array>
#include <cstdint>
#include <string_view>

#include "base/code_page.h"
#include "base/text.h"

namespace stampel {

// The upper-case forms of the bytes 80h to FFh.
using UpperCaseTable = std::array<std::uint8_t, 128>;
// DOS's own table for code page 437: most accented small letters fold to the plain capital.
const UpperCaseTable& dosUpperCaseTable();
// The table upperCaseText folds with from now on; DOS's own until the host names another
// code page. The table is copied.
void useUpperCaseTable(const UpperCaseTable& table);

// The table of codePage: its own, or DOS's for code page 437.
UpperCaseTable upperCaseTableOf(const host::CodePage& codePage);
// The table in use now.
const UpperCaseTable& upperCaseTableInUse();

// Upper case: a to z, and the bytes 80h to FFh by the table in use.
Text255 upperCaseText(std::string_view text);
// count copies of c.
Text255 repeatChar(std::uint8_t count, char c);
// text cut or blank-filled on the right to exactly width characters.
Text255 padRight(std::string_view text, std::uint8_t width);
// Signed decimal with "," between groups of three digits; -2147483648 raises error 215.
Text<20> groupThousands(std::int32_t value);

}  // namespace stampel
