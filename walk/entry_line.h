#pragma once
// The text of an entry's line: its directory's prefix (C:\WORK\), the name column and what ends
// the line, gathered so that it goes out in one write; the line end follows in a write of its
// own. The prefix is the same for every entry of a directory: a directory's line holds it from
// the start, and each entry's line writes only what follows it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "console/output.h"
#include "walk/dir_entry.h"
#include "walk/display_name.h"

namespace stampel {

class EntryLine {
public:
    static constexpr std::size_t nameColumnWidth = 14;
    static constexpr std::size_t longestName = 12;  // NAMENAME.EXT

    // prefix: a directory's, at most 255 characters (the rest is cut, as a path is).
    explicit EntryLine(std::string_view prefix);
    EntryLine(const EntryLine&) = delete;
    EntryLine& operator=(const EntryLine&) = delete;

    // Begins each entry's line: the prefix, nothing after it yet.
    void start() {
        begin = 0;
        length = prefixLength;
    }
    // The entry's name, blank-filled to its column: the first thing after the prefix (which
    // leaves room for it).
    void addName(DirEntry entry) {
        static_assert(longestName <= nameColumnWidth);
        // The column's blanks first (a copy of known length), then the name over them.
        constexpr std::string_view blanks = "              ";
        static_assert(blanks.size() == nameColumnWidth);
        char* out = bytes.data() + length;
        std::copy_n(blanks.data(), nameColumnWidth, out);
        writeDisplayName(reinterpret_cast<const char*>(entry.nameBytes().data()), out);
        length += nameColumnWidth;
    }
    // A part that does not fit what is left of the line (the stamps after a long prefix) goes
    // out as it comes, after what is gathered: the bytes written are the same either way.
    void add(std::string_view text) {
        if (text.size() > bytes.size() - length) {
            addLong(text);
            return;
        }
        std::copy_n(text.data(), text.size(), bytes.data() + length);
        length += text.size();
    }
    // The directory's prefix, as every line of it begins.
    std::string_view prefix() const { return std::string_view(bytes.data(), prefixLength); }
    // What is gathered goes out; the line goes on (a question waits for its answer on it).
    void send();
    // What is gathered, then the line end (a write of its own, as every line end is).
    void sendLine() { writeOutLine(std::string_view(bytes.data() + begin, length - begin)); }

private:
    [[gnu::noinline]] void addLong(std::string_view text);

    // Room for a prefix of 255, the name column and "No change", and for most stamps shown.
    static constexpr std::size_t capacity = 320;
    static constexpr std::size_t longestPrefix = 255;
    static_assert(longestPrefix + nameColumnWidth <= capacity);
    std::array<char, capacity> bytes;
    std::size_t prefixLength;
    // What is still to be written: bytes[begin, length). A part written before the line ends
    // leaves the prefix in place, and what follows is gathered after it again.
    std::size_t begin = 0;
    std::size_t length;
};

}  // namespace stampel
