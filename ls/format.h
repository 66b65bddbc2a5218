#pragma once
// The text of one listed entry: its stamp to the second, size or kind, attributes, short name
// and long name.

#include <cstdint>
#include <string>

#include "base/code_page.h"
#include "ls/directory.h"

namespace stampel::host::ls {

// "NAME.EXT", "NAME", "." or "..", a volume label as its 11 characters without trailing blanks;
// the name or the extension in small letters where the entry's case flags say so ("loader");
// in the code page of showNamesIn shown as UTF-8, control bytes as their pictures, so that no name can send an
// escape sequence to a terminal.
std::string shortDisplayName(const ListedEntry& entry);

// The code page short names are shown in from now on (437 until set); page must outlive the
// listing.
void showNamesIn(const CodePage& page);

// Read-only, hidden, system, archive as "RHSA", a "-" for each bit not set.
std::string attributeText(std::uint8_t attributes);

// "1998-05-12 09:30:16  <DIR>       ---A  NAME.EXT  long name"; the size column is ten wide.
// The long form puts the creation stamp and the last-access date after the time written:
// "1998-05-12 09:30:16  1998-05-12 09:30:15.37  1998-05-14  <DIR> ...".
std::string entryLine(const ListedEntry& entry, bool longForm = false);

}  // namespace stampel::host::ls
