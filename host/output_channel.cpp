#include "host/output_channel.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif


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

// The line end the program writes after every line, in a write of its own (compared as one
// two-byte word).
bool isLineEnd(std::string_view bytes) { return bytes == std::string_view("\r\n", 2); }

// Text is checked for printable ASCII (20h-7Eh) a chunk at a time: 16 bytes with SSE2 (every
// x86-64 has it), 8 bytes in a word elsewhere. copyChunk copies one chunk and returns its test,
// bothPassed joins two tests, flagsOf gives a test's flags; bytesBeforeFlag tells how many bytes
// pass before the lowest flag.
#if defined(__SSE2__)

constexpr std::size_t chunkSize = 16;
constexpr unsigned flagBitsPerByte = 1;
using ChunkFlags = unsigned;  // bit k set: byte k is not printable
using ChunkTest = __m128i;    // the sign of byte k set: byte k is printable

ChunkTest copyChunk(const char* in, char* out) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    // Two additions and the sign bits, no comparison: adding 60h moves 20h-7Eh to 80h-DEh, the
    // lowest signed bytes (-128 to -34), and every other byte above them; adding 33 more,
    // saturating, leaves the sign set on exactly those (-95 to -1).
    __m128i moved = _mm_add_epi8(bytes, _mm_set1_epi8(0x60));
    return _mm_adds_epi8(moved, _mm_set1_epi8(33));
}

ChunkTest bothPassed(ChunkTest a, ChunkTest b) { return _mm_and_si128(a, b); }

ChunkFlags flagsOf(ChunkTest test) { return static_cast<ChunkFlags>(_mm_movemask_epi8(test)) ^ 0xFFFFu; }

#else

constexpr std::size_t chunkSize = 8;
constexpr unsigned flagBitsPerByte = 8;
using ChunkFlags = std::uint64_t;  // the high bit of byte k set: byte k is not printable
using ChunkTest = ChunkFlags;      // none set when every byte is printable

// Eight bytes in memory order, the first in the lowest byte of the word.
std::uint64_t loadWord(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// The lowest flag is exact (no borrow or carry reaches it from the bytes below, which pass);
// the flags above it may not be, and nothing looks at them.
ChunkTest copyChunk(const char* in, char* out) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highBits = 0x8080808080808080;
    std::uint64_t word = loadWord(in);
    std::memcpy(out, in, 8);
    std::uint64_t below20 = (word - ones * 0x20) & ~word & highBits;
    std::uint64_t above7E = ((word + ones * (0x7F - 0x7E)) | word) & highBits;
    return below20 | above7E;
}

ChunkTest bothPassed(ChunkTest a, ChunkTest b) { return a | b; }

ChunkFlags flagsOf(ChunkTest test) { return test; }

#endif

std::size_t bytesBeforeFlag(ChunkFlags flags) {
    return static_cast<std::size_t>(std::countr_zero(flags)) / flagBitsPerByte;
}

// Copies in[0, n) to out, which has room for n bytes; true when all of it is printable ASCII
// (else what was copied is left unused). The tests of all chunks are joined, so that a text that
// passes, as nearly every line does, costs one branch; the last chunk ends where the text does
// and overlaps the one before. Inline: it is most of the work of every line's write.
[[gnu::always_inline]] inline bool copiedPrintable(const char* in, std::size_t n, char* out) {
    if (n < chunkSize) {
        for (std::size_t i = 0; i < n; ++i) {
            if (!printable(static_cast<unsigned char>(in[i]))) return false;
            out[i] = in[i];
        }
        return true;
    }
    const std::size_t last = n - chunkSize;
    ChunkTest passed = copyChunk(in + last, out + last);
    for (std::size_t i = 0; i < last; i += chunkSize) passed = bothPassed(passed, copyChunk(in + i, out + i));
    return flagsOf(passed) == 0;
}

// Copies the longest start of in[0, n) that is printable ASCII to out, which has room for n
// bytes; returns its length. Whole chunks are copied, bytes that are not printable included,
// as out beyond what is kept is free.
std::size_t copyPrintable(const char* in, std::size_t n, char* out) {
    if (n < chunkSize) {
        // A text shorter than a chunk, or its part that fits the block.
        std::size_t i = 0;
        for (; i < n && printable(static_cast<unsigned char>(in[i])); ++i) out[i] = in[i];
        return i;
    }
    // Whole chunks up to the last, which ends where the text does and overlaps the one before
    // (bytes that passed already, copied again as they are; their flags shifted out).
    const std::size_t last = n - chunkSize;
    std::size_t i = 0;
    for (; i < last; i += chunkSize) {
        ChunkFlags flags = flagsOf(copyChunk(in + i, out + i));
        if (flags != 0) return i + bytesBeforeFlag(flags);
    }
    ChunkFlags flags = flagsOf(copyChunk(in + last, out + last)) >> ((i - last) * flagBitsPerByte);
    return flags == 0 ? n : i + bytesBeforeFlag(flags);
}

}  // namespace

OutputChannel::OutputChannel(int fd, std::size_t capacity, const CodePage& codePage)
    : fd(fd), codePage(&codePage), capacity(std::max<std::size_t>(capacity, 1)), block(std::make_unique_for_overwrite<char[]>(this->capacity)) {}

void OutputChannel::putByte(char c) {
    block[used++] = c;
    if (used == capacity) blockFull();
}

void OutputChannel::blockFull() { flush(); }

void OutputChannel::put(std::string_view utf8) {
    while (!utf8.empty()) {
        std::size_t take = std::min(utf8.size(), capacity - used);
        std::copy_n(utf8.data(), take, block.get() + used);
        used += take;
        utf8.remove_prefix(take);
        if (used == capacity) blockFull();
    }
}

const char* OutputChannel::copyPrintableRun(const char* bytes, const char* end) {
    for (;;) {
        std::size_t room = capacity - used;
        std::size_t n = std::min(static_cast<std::size_t>(end - bytes), room);
        std::size_t copied = copyPrintable(bytes, n, block.get() + used);
        used += copied;
        bytes += copied;
        if (used == capacity) blockFull();
        if (copied < n || bytes == end) return bytes;
    }
}

void OutputChannel::write(std::string_view oemText) {
    if (isLineEnd(oemText)) {
        endLine();
        return;
    }
    // Most texts (a line of the walk) are printable ASCII that fits the block: one copy. Any
    // other goes the long way, from its start.
    std::size_t size = oemText.size();
    if (!carriageReturnHeld && size < capacity - used && copiedPrintable(oemText.data(), size, block.get() + used)) {
        used += size;
        return;
    }
    writeOther(oemText);
}

void OutputChannel::writeOther(std::string_view oemText) {
    if (onlyCursorMoves(oemText)) {
        moveCursor(oemText);
        return;
    }
    releaseHeldReturn();
    writeText(oemText);
}

void OutputChannel::writeText(std::string_view oemText) {
    // Runs of printable ASCII are copied as they are, every other byte becomes its glyph.
    const char* bytes = oemText.data();
    const char* end = bytes + oemText.size();
    while (bytes != end) {
        bytes = copyPrintableRun(bytes, end);
        if (bytes == end) return;
        put(codePage->glyph(static_cast<unsigned char>(*bytes++)));
    }
}

// What moveCursor makes of a CR LF, without its loop: the CR held from before goes out as it
// is, and this CR, followed by its LF at once, is dropped.
void OutputChannel::endLine() {
    if (carriageReturnHeld) {
        endLineAfterHeldReturn();
        return;
    }
    putByte(lineFeed);
}

void OutputChannel::endLineAfterHeldReturn() {
    releaseHeldReturn();
    putByte(lineFeed);
}

void OutputChannel::releaseHeldReturn() {
    if (carriageReturnHeld) {
        carriageReturnHeld = false;
        putByte(carriageReturn);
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
    releaseHeldReturn();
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
    if (used != 0) writeAll(block.get(), used);
    used = 0;
    return error == 0;
}

bool OutputChannel::finish() {
    releaseHeldReturn();
    return flush();
}

}  // namespace stampel::host
