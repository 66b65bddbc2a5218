#include "walk/name_pattern.h"

namespace stampel {

ShortName makeNamePattern(std::string_view) { return ShortName{}; }
bool matchName(const ShortName&, const ShortName&) { return false; }
Text<12> displayName(const ShortName&) { return Text<12>(); }

ShortName& namePattern() {
    static ShortName pattern;
    return pattern;
}

}  // namespace stampel
