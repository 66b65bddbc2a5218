#pragma once
// The target path: expanded to a full path with drive letter and split into the directory,
// the name and the extension.

#include <string_view>

#include "base/text.h"

namespace stampel {

// A full path "L:\..." of path: the current drive and that drive's current directory filled
// in where path leaves them out, a to z upper-cased, "." and ".." components resolved.
Text255 expandPath(std::string_view path);

// The directory keeps its whole length: cut short, it would name another directory (a parent,
// or a sibling whose name begins the same way) and the walk would change entries there.
struct PathParts {
    Text255 directory;   // up to and including the last "\" or ":"
    Text<8> name;        // up to the first "." behind the directory
    Text<4> extension;   // from that "." on, the dot included
};

PathParts splitPath(std::string_view path);

}  // namespace stampel
