#pragma once
// Names as the user types them and as directory entries store them (8 + 3 bytes, no dot).

#include <array>
#include <string_view>

#include "console/text.h"

namespace stampel {

// Eleven bytes in directory-entry form.
struct ShortName {
    std::array<char, 11> bytes{};
    std::string_view view() const { return std::string_view(bytes.data(), bytes.size()); }
    friend bool operator==(const ShortName&, const ShortName&) = default;
};

ShortName makeNamePattern(std::string_view text);
bool matchName(const ShortName& entryName, const ShortName& pattern);
Text<12> displayName(const ShortName& entryName);

// The program-wide pattern for the last element of the target path.
ShortName& namePattern();

}  // namespace stampel
