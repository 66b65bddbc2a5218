#pragma once
// One output stream of the program (standard output or the console device) on a Linux file
// descriptor: the program's code page (437 unless the host names another) in, UTF-8 out, CR LF made LF, and every control byte shown as its
// glyph, so that no text from a disk can steer a terminal. CR, LF and backspace move the cursor
// only in a write made of them alone (the line ends and the prompt erasing of the program).

#include <cerrno>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/code_page.h"

namespace stampel::host {

class OutputChannel {
public:
    // capacity: how many converted bytes are gathered before they are written; codePage must
    // outlive the channel.
    OutputChannel(int fd, std::size_t capacity, const CodePage& codePage = dosCodePage());

    void write(std::string_view oemText);
    // Text of the host's own (UTF-8, from the options and the file system), written as it
    // is except that control bytes other than LF show as '?'.
    void writeHostText(std::string_view utf8);
    // Writes out what is gathered; false when this or an earlier write failed.
    bool flush();
    // Flushes and also writes a carriage return still held back in case an LF followed.
    bool finish();

    bool failed() const { return error != 0; }
    int failure() const { return error; }  // errno of the first failed write

private:
    // The writes of the walk's lines (their text, then CR LF) take the paths that write() keeps
    // inline; what is rare (a full block, cursor moves, text that is not plain ASCII) stays out
    // of line, so that those paths stay short.
    void putByte(char c);
    [[gnu::cold, gnu::noinline]] void blockFull();
    void put(std::string_view utf8);
    // A write that is not a line end, nor printable text that fits the block.
    [[gnu::noinline]] void writeOther(std::string_view oemText);
    // Text of a write that is neither a line end nor cursor moves, block by block.
    [[gnu::noinline]] void writeText(std::string_view oemText);
    // Copies the printable ASCII from bytes on; returns where the first other byte is (end
    // when there is none).
    const char* copyPrintableRun(const char* bytes, const char* end);
    // A write made of CR, LF and backspace alone.
    [[gnu::noinline]] void moveCursor(std::string_view controls);
    // A write of CR LF alone; the rare case of a CR held before it out of line, so that the
    // line end of every line needs no registers saved.
    void endLine();
    [[gnu::noinline]] void endLineAfterHeldReturn();
    // Writes a carriage return held back by the write before, as no LF followed it.
    void releaseHeldReturn();
    void writeAll(const char* bytes, std::size_t size);

    int fd;
    const CodePage* codePage;
    std::size_t capacity;     // at least 1
    // capacity bytes, not zeroed (only what was put is written); a full block is written at once
    std::unique_ptr<char[]> block;
    std::size_t used = 0;
    bool carriageReturnHeld = false;
    int error = 0;
};

}  // namespace stampel::host
