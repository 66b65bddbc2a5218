#pragma once
// An OEM code page: the character set of the names on a volume and of the program's texts.
// Code page 437 comes from the program's own glyph table (base/cp437.h); the others from
// glibc's iconv, which ships them. Bytes 00h-7Fh show as in code page 437 in every code page
// (control bytes as their pictures), as the PC's screen shows them.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp437.h"

namespace stampel::host {

class CodePage {
public:
    static constexpr unsigned dosDefault = 437;

    // Code page 437: nothing to build, its tables are base/cp437.h's.
    CodePage() = default;
    // The code page with this number: any one-byte DOS code page that glibc's iconv knows as
    // IBMnnn and that keeps ASCII in 20h-7Eh. Nothing, with a one-line reason, otherwise.
    static std::optional<CodePage> load(unsigned number, std::string& why);

    unsigned number() const { return pageNumber; }
    // The UTF-8 form of what byte shows; U+FFFD for a byte the code page leaves unassigned.
    std::string_view glyph(std::uint8_t byte) const {
        return tables ? std::string_view(tables->glyphs[byte]) : cp437Glyph(byte);
    }
    // The character that byte stands for, U+FFFD when none.
    char32_t character(std::uint8_t byte) const;
    // The byte that shows codePoint, or -1 when the code page has none.
    int byteOf(char32_t codePoint) const;
    // UTF-8 text in this code page: each character it lacks, and each byte that is not valid
    // UTF-8, becomes '?'.
    std::string fromUtf8(std::string_view utf8) const;
    // True when every character of utf8 is valid UTF-8 with a byte in this code page.
    bool canHold(std::string_view utf8) const;
    // The upper-case forms of bytes 80h-FFh by the case of their characters: a small letter
    // becomes the byte of its capital when the code page has one, every other byte stays.
    // Nothing for code page 437, whose folding is DOS's own table (console/strings.h).
    std::optional<std::array<std::uint8_t, 128>> upperCase() const;

private:
    // What a code page from iconv shows and stands for; shared by the copies of a page.
    struct Tables {
        std::array<std::string, 256> glyphs;
        std::array<char32_t, 256> characters{};
        std::vector<std::pair<char32_t, std::uint8_t>> bytesByCharacter;  // above 7Fh, sorted
    };

    unsigned pageNumber = dosDefault;
    std::shared_ptr<const Tables> tables;  // none for code page 437
};

// Code page 437, made once.
const CodePage& dosCodePage();

// The code page that the value of a --codepage option names; nothing, with a one-line reason
// that names the option, when it names none.
std::optional<CodePage> codePageOption(std::string_view value, std::string& error);

}  // namespace stampel::host
