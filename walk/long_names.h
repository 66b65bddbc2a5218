#pragma once
// Matching by long names (the host's --long-names): a path component or the final name matches
// an entry also when it matches the entry's long name, as DOS 7.10's long-name functions match
// them. The long name comes from the slots right before the entry (fat/long_name_assembler.h);
// an entry without fitting slots goes by its dotted short name. Both sides are compared in the
// program's code page and upper case, so that case does not count.

#include <optional>
#include <span>
#include <string_view>

#include "base/code_page.h"
#include "base/text.h"
#include "fat/long_name_assembler.h"
#include "walk/dir_entry.h"

namespace stampel {

// The long name in codePage, upper-cased as the program's names are; a character that the
// code page lacks becomes "_", as DOS 7.10 gives it to a program.
Text255 longNameText(std::u16string_view units, const host::CodePage& codePage);

// "*" stands for any run of characters, dots and blanks included, "?" for exactly one; a
// pattern ending in ".*" also matches a name without that dot ("*.*" matches every name,
// README.* matches README).
bool matchLongName(std::string_view name, std::string_view pattern);

// What a level keeps to know the long name of each entry: the slots gathered so far, which may
// lie in the sector or cluster before the entry, so it lives as long as the level.
class LongNames {
public:
    // Every entry of the directory in order, the end marker excepted.
    void feed(DirEntry entry) { named = assembler.feed(entry.bytes()); }
    // Whether the entry just fed matches pattern (upper-cased, in the code page) by its long
    // name, or by its dotted short name when it has none.
    bool matches(DirEntry entry, std::string_view pattern, const host::CodePage& codePage) const;

private:
    fat::LongNameAssembler assembler;
    bool named = false;
};

}  // namespace stampel
