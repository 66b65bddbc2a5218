#pragma once
// DOS paths on the host side: the current directories that --cd sets and the paths that
// find first is given.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace stampel::host {

// Directory names from the root down, upper case, free of "." and "..".
using DirectoryPath = std::vector<std::string>;

// Applies the components of path (separated by '\' or '/') to directory, starting from the root
// when path begins with a separator. "." stays, ".." goes up. Upper-cases as DOS does. False
// when ".." would climb above the root.
bool applyDirectories(DirectoryPath& directory, std::string_view path);

// "L:\PATH" (drive letter either case, the path relative to the root, may be empty), as --cd
// takes it, in code page 437. False with a reason when malformed.
bool parseCurrentDirectory(std::string_view text, std::uint8_t& drive0, DirectoryPath& directory,
                           std::string& error);

// The current directory as DOS reports it: "WORK\SUB", empty at the root.
std::string directoryText(const DirectoryPath& directory);

struct FindTarget {
    std::uint8_t drive0 = 0;
    DirectoryPath directories;
    std::string pattern;  // the last component, upper case
};

// Splits a find-first path: an optional "L:", then the directories relative to the drive's
// current directory unless the path starts at the root, then the name or pattern. False (DOS
// error 3, path not found) when ".." climbs above the root or a directory holds a wildcard.
bool resolveFindPath(std::string_view path, std::uint8_t currentDrive0,
                     const std::map<std::uint8_t, DirectoryPath>& currentDirectories,
                     FindTarget& target);

}  // namespace stampel::host
