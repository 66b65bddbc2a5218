#include "walk/entry_line.h"

#include <algorithm>

#include "console/output.h"
#include "walk/name_pattern.h"

namespace stampel {

namespace {
constexpr std::size_t longestName = 12;  // NAMENAME.EXT
}

EntryLine::EntryLine(std::string_view prefix) : prefixLength(std::min(prefix.size(), longestPrefix)) {
    std::copy_n(prefix.data(), prefixLength, bytes.data());
    length = prefixLength;
}

void EntryLine::addName(DirEntry entry) {
    static_assert(longestName <= nameColumnWidth);
    // The column's blanks first (a copy of known length), then the name over them.
    constexpr std::string_view blanks = "              ";
    static_assert(blanks.size() == nameColumnWidth);
    char* out = bytes.data() + length;
    std::copy_n(blanks.data(), nameColumnWidth, out);
    writeDisplayName(reinterpret_cast<const char*>(entry.nameBytes().data()), out);
    length += nameColumnWidth;
}

void EntryLine::addLong(std::string_view text) {
    send();
    if (text.size() > bytes.size() - length) {
        writeOut(text);
        return;
    }
    add(text);
}

void EntryLine::send() {
    if (length != begin) writeOut(std::string_view(bytes.data() + begin, length - begin));
    begin = prefixLength;
    length = prefixLength;
}

void EntryLine::sendLine() {
    writeOutLine(std::string_view(bytes.data() + begin, length - begin));
}

}  // namespace stampel
