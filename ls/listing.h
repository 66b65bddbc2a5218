#pragma once
// The listing of stampel-ls: the directory (or the one entry) that a path names, and with
// recursion every directory below it, each under a "Directory \PATH" heading.

#include <iosfwd>
#include <string>
#include <string_view>

#include "fat/sector_source.h"
#include "fat/volume_layout.h"

namespace stampel::host::ls {

namespace status {
constexpr int success = 0;
constexpr int refused = 1;      // bad arguments, a volume that cannot be opened, no such path
constexpr int readFailure = 2;  // a sector could not be read; the listing is incomplete
constexpr int outputFailure = 3;  // standard output could not be written
}  // namespace status

struct ListOptions {
    bool recursive = false;  // every directory below the path as well
    bool longForm = false;   // the creation stamp and the last-access date on each line too
    std::string volumeHeading;  // a line put before the first directory's heading; empty: none
    bool json = false;          // one JSON document instead of the text (see jsonAvailable)
};

// path: components separated by "\" or "/", matched against short or long names without
// regard to ASCII case; empty for the root. Listing on out, problems on err (each line starts
// with "stampel-ls: "). Returns one of the status codes.
int listVolume(fat::SectorSource& source, const fat::VolumeLayout& layout, std::string_view path,
               ListOptions options, std::ostream& out, std::ostream& err);

}  // namespace stampel::host::ls
