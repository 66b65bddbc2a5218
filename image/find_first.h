#pragma once
// DOS's find-first on a mapped volume: the directory named by its components, the first entry
// in directory order whose name fits the pattern and whose attributes the mask allows.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"

namespace stampel::host {

class Volume;

namespace doserror {
constexpr std::uint16_t pathNotFound = 3;
constexpr std::uint16_t noMoreFiles = 18;  // what DOS answers when nothing in the directory matches
}  // namespace doserror

using SearchName = std::array<std::uint8_t, 11>;

// The 11-byte form DOS searches with: name and extension blank-padded (a pattern without a
// dot has a blank extension), "*" filling the rest of its field with "?", letters upper-cased,
// overlong fields cut. "." and ".." stay themselves.
SearchName searchName(std::string_view pattern);

// "?" matches any byte, blanks included; every other byte only itself. An entry whose name
// starts with 05h is matched as E5h, which is what 05h stands for.
bool nameFits(const SearchName& pattern, std::span<const std::uint8_t> entry);

// The attribute rules of DOS: read-only and archive never keep an entry out; hidden, system
// and directory entries only match when their bits are in mask; a volume label only when 08h
// is, and a mask of exactly 08h matches volume labels alone.
bool attributesAllow(std::uint8_t attributes, std::uint8_t mask);

// Deleted entries, long-name entries: never a match.
bool isSearchable(std::span<const std::uint8_t> entry);

FindResult findOnVolume(Volume& volume, const std::vector<std::string>& directories,
                        std::string_view pattern, std::uint8_t attributes);

}  // namespace stampel::host
