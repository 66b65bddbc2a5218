#pragma once
// Tools for the interoperability tests: shell scripts that make images with mkfs.fat, mtools and
// sfdisk, the stamps that mtools reads back, the entry lines of a run and a byte compare that
// allows only stamp bytes to differ.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/files.h"
#include "support/fsck.h"

namespace stampel::test {

// Runs script with /bin/sh -e in dir, mtools' geometry check off (image files have none).
ProcessResult shellIn(const std::string& dir, const std::string& script);
// mkfs.fat, fsck.fat, sfdisk and mtools are all on PATH.
bool fatToolsAvailable();

// Shell commands that copy a tree onto the volume imageArg (mtools' -i form): long file and
// directory names, a directory that spans several clusters, a hidden file, and a chain of
// nested directories depth levels deep. Run in a directory of its own.
std::string treeScript(const std::string& imageArg, int depth);

// Which stamp bytes of an entry a run may change: the write stamp (bytes 22 to 25), or with
// --all-stamps also the creation stamp and the last-access date (bytes 13 to 19).
enum class StampBytes { writeOnly, all };

// Byte compare of an image before and after a run.
struct ImageDiff {
    std::vector<std::size_t> foreignBytes;  // differing bytes outside a 32-byte slot's stamp bytes
    std::vector<std::size_t> changedSlots;  // byte offsets of the 32-byte slots that differ
};
ImageDiff compareImages(const std::vector<std::uint8_t>& before,
                        const std::vector<std::uint8_t>& after,
                        StampBytes allowed = StampBytes::writeOnly);

// One line of a run that names an entry ("C:\WORK\NOTES.TXT" padded, or with "No change").
struct EntryLine {
    std::string path;  // C:\WORK\NOTES.TXT
    bool changed = false;
};
// The entry lines of standard output (LF-ended, as the host puts them out) for drive letter.
std::vector<EntryLine> entryLines(const std::string& out, char letter = 'C');

// The stamps of a directory as mdir shows them, to the minute: "NAME.EXT" (or "NAME", ".",
// "..", in upper case) -> "YYYY-MM-DD HH:MM". imageArg is what mtools' -i takes (file or file@@offset);
// directory is a DOS path below the root (WORK\SUB, or empty for the root).
std::map<std::string, std::string> mdirStamps(const std::string& imageArg,
                                              const std::string& directory);

// Checks through mdir that every entry that a run reported changed shows stamp
// ("YYYY-MM-DD HH:MM"); returns one message per entry that does not. Entries of the root that
// mdir does not list (the volume label) are left out, at most one of them.
std::vector<std::string> stampsNotReadBack(const std::vector<EntryLine>& lines,
                                           const std::string& imageArg, const std::string& stamp);

}  // namespace stampel::test
