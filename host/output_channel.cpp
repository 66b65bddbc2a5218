#include "host/output_channel.h"

#include <unistd.h>

#include "host/cp437.h"

namespace stampel::host {

namespace {

constexpr char backspace = 0x08;
constexpr char lineFeed = 0x0A;
constexpr char carriageReturn = 0x0D;

bool passesUnchanged(unsigned char b) {
    return (b >= 0x20 && b < 0x7F) || b == lineFeed || b == backspace;
}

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

}  // namespace

OutputChannel::OutputChannel(int fd, std::size_t capacity) : fd(fd), capacity(capacity) {
    buffer.reserve(capacity + 8);
}

void OutputChannel::put(std::string_view utf8) {
    buffer.append(utf8);
    if (buffer.size() >= capacity) flush();
}

void OutputChannel::write(std::string_view cp437) {
    if (!onlyCursorMoves(cp437)) {
        writeText(cp437);
        return;
    }
    for (char c : cp437) {
        auto b = static_cast<unsigned char>(c);
        if (carriageReturnHeld) {
            carriageReturnHeld = false;
            // CR LF becomes the LF alone; a CR on its own stays a CR.
            if (b != lineFeed) put(std::string_view(&carriageReturn, 1));
        }
        if (b == carriageReturn) {
            carriageReturnHeld = true;
        } else if (passesUnchanged(b)) {
            buffer += c;
            if (buffer.size() >= capacity) flush();
        } else {
            put(cp437Glyph(b));
        }
    }
}

void OutputChannel::writeText(std::string_view cp437) {
    if (carriageReturnHeld) {
        carriageReturnHeld = false;
        buffer += carriageReturn;
    }
    for (char c : cp437) {
        auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F) {
            buffer += c;
        } else {
            buffer.append(cp437Glyph(b));
        }
    }
    if (buffer.size() >= capacity) flush();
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
