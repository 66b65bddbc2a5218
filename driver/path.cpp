#include "driver/path.h"

#include <string>

#include "base/checks.h"
#include "machine/machine.h"

namespace stampel {

namespace {

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The current directory of the drive with this letter, without a leading backslash; empty
// when DOS cannot report one. Only A to Z name a drive DOS knows, so other letters (which
// "1:" and the like give) get no directory, as DOS would refuse them.
std::string currentDirectoryOf(char letter) {
    std::string directory;
    if (letter < 'A' || letter > 'Z') return directory;
    DriveIndex drive{static_cast<std::uint8_t>(letter - 'A')};
    if (!machine().currentDirectory(driveNumberOf(drive), directory)) directory.clear();
    return directory;
}

// Called at each "\" and at the end: drops a trailing "\." or resolves a trailing "\..".
void resolveDots(std::string& text) {
    if (endsWith(text, "\\.")) {
        text.resize(text.size() - 2);
    } else if (endsWith(text, "\\..")) {
        text.resize(text.size() - 3);
        if (!endsWith(text, ":")) {
            std::size_t slash = text.rfind('\\');
            text.resize(slash == std::string::npos ? 0 : slash);
        }
    }
}

std::string normalise(std::string_view raw) {
    std::string text;
    for (char c : raw) {
        if (c == '\\') {
            resolveDots(text);
        }
        text += upperAscii(c);
    }
    resolveDots(text);
    if (endsWith(text, ":")) text += '\\';
    return text;
}

}  // namespace

Text255 expandPath(std::string_view path) {
    char letter;
    std::string_view rest;
    if (path.size() >= 2 && path[1] == ':') {
        letter = upperAscii(path[0]);
        rest = path.substr(2);
    } else {
        letter = static_cast<char>(checkedNarrow<std::uint8_t>('A' + machine().currentDrive().value));
        rest = path;
    }
    Text255 result;
    result += letter;
    result += ':';
    if (rest.empty() || rest[0] != '\\') {
        result += '\\';
        std::string directory = currentDirectoryOf(letter);
        if (!directory.empty()) {
            result += directory;
            result += '\\';
        }
    }
    result += rest;
    return Text255(normalise(result.view()));
}

PathParts splitPath(std::string_view path) {
    std::size_t cut = path.find_last_of("\\:");
    std::size_t nameStart = cut == std::string_view::npos ? 0 : cut + 1;
    std::string_view below = path.substr(nameStart);
    std::size_t dot = below.find('.');
    PathParts parts;
    parts.directory = Text255(path.substr(0, nameStart));
    parts.name = Text<8>(below.substr(0, dot));
    if (dot != std::string_view::npos) parts.extension = Text<4>(below.substr(dot));
    return parts;
}

}  // namespace stampel
