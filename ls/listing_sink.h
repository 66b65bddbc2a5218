#pragma once
// Where a listing goes: the text of headings and entry lines, or one JSON document. The lister
// walks the volume and hands each directory and entry here in the order they are listed.

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ls/directory.h"
#include "ls/volume_heading.h"

namespace stampel::host::ls {

class ListingSink {
public:
    virtual ~ListingSink() = default;
    // A directory begins; shown is its path ("\" for the root, "\SUB\DEEP").
    virtual void directory(std::string_view shown) = 0;
    // One entry of the directory last begun.
    virtual void entry(const ListedEntry& entry) = 0;
    // The listing ends (also after a failed read, with what was listed).
    virtual void finish() {}
};

// "Directory \PATH" headings, a blank line between directories, one line per entry; the
// volume's line (empty: none) and a blank line before the first heading.
std::unique_ptr<ListingSink> textSink(std::ostream& out, bool longForm, std::string volumeHeading);

// What the JSON document says of the volume.
struct VolumeFacts {
    std::string type;  // "FAT12", "FAT16", "FAT32"
    VolumeNames names;
};

// Whether this build writes JSON (it needs nlohmann-json); else why not, naming the package.
bool jsonAvailable(std::string& why);
// The whole listing as one JSON document on out, written when the listing finishes.
std::unique_ptr<ListingSink> jsonSink(std::ostream& out, VolumeFacts volume);

}  // namespace stampel::host::ls
