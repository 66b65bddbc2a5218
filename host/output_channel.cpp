#include "host/output_channel.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/cp437.h"

namespace stampel::host {

namespace {

constexpr char backspace = 0x08;
constexpr char lineFeed = 0x0A;
constexpr char carriageReturn = 0x0D;

bool printable(unsigned char b) { return b >= 0x20 && b < 0x7F; }

// The program moves the cursor only in writes of their own: the CR LF of a line end, the
// backspaces that erase the paging prompt. Inside any other write, where the names from the
// disk are, every control byte shows its glyph, so no name can end a line or erase output.
bool onlyCursorMoves(std::string_view bytes) {
    if (bytes.empty()) return false;
    for (char c : bytes) {
        if (c != carriageReturn && c != lineFeed && c != backspace) return false;
    }
    return true;
}

// Eight bytes in memory order, the first in the lowest byte of the word.
std::uint64_t loadWord(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

void storeWord(char* out, std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    std::memcpy(out, &word, 8);
}

// The bytes of word that are not printable ASCII (20h-7Eh), each flagged by its high bit;
// plain text is checked 8 bytes at a time. The lowest flag is exact (no borrow or carry
// reaches it from the bytes below, which pass), so it tells how many bytes pass before it.
std::uint64_t notPrintable(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highBits = 0x8080808080808080;
    std::uint64_t below20 = (word - ones * 0x20) & ~word & highBits;
    std::uint64_t above7E = ((word + ones * (0x7F - 0x7E)) | word) & highBits;
    return below20 | above7E;
}

std::size_t bytesBeforeFlag(std::uint64_t flags) {
    return static_cast<std::size_t>(std::countr_zero(flags)) / 8;
}

// Copies the longest start of in[0, n) that is printable ASCII to out, which has room for
// outRoom >= n bytes; returns its length. Whole words are copied, a byte that is not printable
// included, as out beyond what is kept is free.
std::size_t copyPrintable(const char* in, std::size_t n, char* out, std::size_t outRoom) {
    std::size_t i = 0;
    for (;;) {
        while (n - i >= 8) {
            std::uint64_t flags = notPrintable(loadWord(in + i));
            std::memcpy(out + i, in + i, 8);
            if (flags != 0) {
                i += bytesBeforeFlag(flags);
                break;
            }
            i += 8;
        }
        if (i == n) return i;
        if (n - i < 8 && n >= 8 && outRoom - i >= 8) {
            // The last 1-7 bytes: the final word of in, moved down so that they come first;
            // the zero bytes moved in above them do not pass.
            std::uint64_t word = loadWord(in + n - 8) >> (8 * (8 - (n - i)));
            storeWord(out + i, word);
            i += bytesBeforeFlag(notPrintable(word));
            if (i == n) return i;
        }
        // A byte that is not printable ASCII, or one of a short text or near the end of the block.
        if (!printable(static_cast<unsigned char>(in[i]))) return i;
        out[i] = in[i];
        ++i;
    }
}

}  // namespace

OutputChannel::OutputChannel(int fd, std::size_t capacity)
    : fd(fd), capacity(std::max<std::size_t>(capacity, 1)), block(this->capacity) {}

void OutputChannel::putByte(char c) {
    block[used++] = c;
    if (used == capacity) flush();
}

void OutputChannel::put(std::string_view utf8) {
    while (!utf8.empty()) {
        std::size_t take = std::min(utf8.size(), capacity - used);
        std::copy_n(utf8.data(), take, block.data() + used);
        used += take;
        utf8.remove_prefix(take);
        if (used == capacity) flush();
    }
}

const char* OutputChannel::copyPrintableRun(const char* bytes, const char* end) {
    for (;;) {
        std::size_t room = capacity - used;
        std::size_t n = std::min(static_cast<std::size_t>(end - bytes), room);
        std::size_t copied = copyPrintable(bytes, n, block.data() + used, room);
        used += copied;
        bytes += copied;
        if (used == capacity) flush();
        if (copied < n || bytes == end) return bytes;
    }
}

void OutputChannel::write(std::string_view cp437) {
    if (onlyCursorMoves(cp437)) {
        moveCursor(cp437);
        return;
    }
    if (carriageReturnHeld) {
        carriageReturnHeld = false;
        putByte(carriageReturn);
    }
    // Text: runs of printable ASCII are copied as they are, every other byte becomes its glyph.
    const char* bytes = cp437.data();
    const char* end = bytes + cp437.size();
    while (bytes != end) {
        bytes = copyPrintableRun(bytes, end);
        if (bytes == end) return;
        put(cp437Glyph(static_cast<unsigned char>(*bytes++)));
    }
}

void OutputChannel::moveCursor(std::string_view controls) {
    for (char c : controls) {
        if (carriageReturnHeld) {
            carriageReturnHeld = false;
            // CR LF becomes the LF alone; a CR on its own stays a CR.
            if (c != lineFeed) putByte(carriageReturn);
        }
        if (c == carriageReturn) {
            carriageReturnHeld = true;  // the next write may begin with its LF
        } else {
            putByte(c);
        }
    }
}

void OutputChannel::writeHostText(std::string_view utf8) {
    if (carriageReturnHeld) {
        carriageReturnHeld = false;
        putByte(carriageReturn);
    }
    for (char c : utf8) {
        auto b = static_cast<unsigned char>(c);
        putByte((b < 0x20 && b != lineFeed) || b == 0x7F ? '?' : c);
    }
}

void OutputChannel::writeAll(const char* bytes, std::size_t size) {
    while (size > 0 && error == 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

bool OutputChannel::flush() {
    // After a failure the rest is dropped: the failure is reported once, at the end.
    if (used != 0) writeAll(block.data(), used);
    used = 0;
    return error == 0;
}

bool OutputChannel::finish() {
    if (carriageReturnHeld) {
        carriageReturnHeld = false;
        putByte(carriageReturn);
    }
    return flush();
}

}  // namespace stampel::host
