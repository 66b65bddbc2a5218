#include "walk/entry_line.h"

#include <algorithm>

#include "console/output.h"

namespace stampel {

EntryLine::EntryLine(std::string_view prefix) : prefixLength(std::min(prefix.size(), longestPrefix)) {
    std::copy_n(prefix.data(), prefixLength, bytes.data());
    length = prefixLength;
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
