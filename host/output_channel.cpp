#include "host/output_channel.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "host/cp437.h"

namespace stampel::host {

namespace {

constexpr char backspace = 0x08;
constexpr char lineFeed = 0x0A;
constexpr char carriageReturn = 0x0D;

constexpr bool passesUnchanged(unsigned char b) {
    return (b >= 0x20 && b < 0x7F) || b == lineFeed || b == backspace;
}

constexpr std::array<bool, 256> passTable = [] {
    std::array<bool, 256> table{};
    for (unsigned b = 0; b < 256; ++b) table[b] = passesUnchanged(static_cast<unsigned char>(b));
    return table;
}();

// True when all 8 bytes of word lie in 20h-7Eh (printable ASCII); a whole-word test, so that a
// run of plain text is measured 8 bytes at a time.
bool allPrintable(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highBits = 0x8080808080808080;
    std::uint64_t below20 = (word - ones * 0x20) & ~word & highBits;
    std::uint64_t above7E = ((word + ones * (0x7F - 0x7E)) | word) & highBits;
    return (below20 | above7E) == 0;
}

// The length of the run at the start of bytes that passes unchanged.
std::size_t unchangedRun(const char* bytes, std::size_t size) {
    std::size_t n = 0;
    for (;;) {
        while (size - n >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + n, 8);
            if (!allPrintable(word)) break;
            n += 8;
        }
        if (n == size || !passTable[static_cast<unsigned char>(bytes[n])]) return n;
        ++n;
    }
}

}  // namespace

OutputChannel::OutputChannel(int fd, std::size_t capacity) : fd(fd), capacity(capacity) {
    buffer.reserve(capacity + 8);
}

void OutputChannel::put(std::string_view utf8) {
    buffer.append(utf8);
    if (buffer.size() >= capacity) flush();
}

void OutputChannel::append(const char* bytes, std::size_t size) {
    // Cut at the block size, so that a long text is written in blocks of capacity bytes.
    while (size > 0) {
        std::size_t room = buffer.size() < capacity ? capacity - buffer.size() : 1;
        std::size_t take = std::min(size, room);
        buffer.append(bytes, take);
        bytes += take;
        size -= take;
        if (buffer.size() >= capacity) flush();
    }
}

void OutputChannel::write(std::string_view cp437) {
    const char* bytes = cp437.data();
    std::size_t size = cp437.size();
    if (size == 0) return;
    if (carriageReturnHeld) {
        carriageReturnHeld = false;
        // CR LF becomes the LF alone; a CR on its own stays a CR.
        if (bytes[0] != lineFeed) put(std::string_view(&carriageReturn, 1));
    }
    std::size_t i = 0;
    while (i < size) {
        std::size_t run = unchangedRun(bytes + i, size - i);
        append(bytes + i, run);
        i += run;
        if (i == size) break;
        auto b = static_cast<unsigned char>(bytes[i++]);
        if (b != carriageReturn) {
            put(cp437Glyph(b));
        } else if (i == size) {
            carriageReturnHeld = true;  // the next write may begin with its LF
        } else if (bytes[i] != lineFeed) {
            put(std::string_view(&carriageReturn, 1));
        }
    }
}

void OutputChannel::writeHostText(std::string_view utf8) {
    if (carriageReturnHeld) {
        carriageReturnHeld = false;
        buffer += carriageReturn;
    }
    for (char c : utf8) {
        auto b = static_cast<unsigned char>(c);
        buffer += (b < 0x20 && b != lineFeed) || b == 0x7F ? '?' : c;
    }
    if (buffer.size() >= capacity) flush();
}

void OutputChannel::writeAll(std::string_view bytes) {
    while (!bytes.empty() && error == 0) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool OutputChannel::flush() {
    // After a failure the rest is dropped: the failure is reported once, at the end.
    if (!buffer.empty()) writeAll(buffer);
    buffer.clear();
    return error == 0;
}

bool OutputChannel::finish() {
    if (carriageReturnHeld) {
        carriageReturnHeld = false;
        buffer += carriageReturn;
    }
    return flush();
}

}  // namespace stampel::host
