#include "base/code_page.h"

#include <algorithm>

#include "base/cp437.h"

#if STAMPEL_HAVE_ICONV
#include <iconv.h>
#include <locale.h>
#include <wctype.h>
#endif

namespace stampel::host {

namespace {

constexpr char32_t noCharacter = U'\uFFFD';

#if STAMPEL_HAVE_ICONV

// The characters of the 256 bytes of an iconv code page; false when iconv does not know it.
bool iconvCharacters(const std::string& name, std::array<char32_t, 256>& characters) {
    iconv_t cd = iconv_open("UTF-32LE", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    for (unsigned b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        char* inPtr = &in;
        std::size_t inLeft = 1;
        std::array<unsigned char, 8> out{};
        char* outPtr = reinterpret_cast<char*>(out.data());
        std::size_t outLeft = out.size();
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        bool ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) &&
                  out.size() - outLeft == 4;
        characters[b] = ok ? char32_t{out[0]} | char32_t{out[1]} << 8 | char32_t{out[2]} << 16 |
                                 char32_t{out[3]} << 24
                           : noCharacter;
    }
    iconv_close(cd);
    return true;
}

// Upper case by Unicode's rules, which glibc's C.UTF-8 locale holds whatever the user's locale.
char32_t upperOf(char32_t c) {
    static locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (unicode == static_cast<locale_t>(nullptr)) return c;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), unicode));
}

#endif

}  // namespace

char32_t CodePage::character(std::uint8_t byte) const {
    if (tables) return tables->characters[byte];
    if (byte < 0x80) return byte;
    char32_t c = noCharacter;
    decodeUtf8(cp437Glyph(byte), c);
    return c;
}

std::optional<CodePage> CodePage::load(unsigned number, std::string& why) {
    if (number == dosDefault) return CodePage();
#if STAMPEL_HAVE_ICONV
    std::string digits = std::to_string(number);
    std::string name = "IBM" + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
    auto made = std::make_shared<Tables>();
    if (!iconvCharacters(name, made->characters)) {
        why = "glibc's iconv has no code page " + name +
              " (its gconv modules come with the C library: package libc6, or glibc-gconv-extra)";
        return std::nullopt;
    }
    for (unsigned b = 0x20; b < 0x7F; ++b) {
        if (made->characters[b] != b) {
            why = name + " is not a DOS code page (it does not keep ASCII)";
            return std::nullopt;
        }
    }
    // The lower half shows as in code page 437: ASCII and the pictures of the control bytes.
    for (unsigned b = 0; b < 0x80; ++b) {
        made->characters[b] = b;
        made->glyphs[b] = std::string(cp437Glyph(static_cast<std::uint8_t>(b)));
    }
    for (unsigned b = 0x80; b < 256; ++b) {
        appendUtf8(made->glyphs[b], made->characters[b]);
        if (made->characters[b] != noCharacter) {
            made->bytesByCharacter.emplace_back(made->characters[b], static_cast<std::uint8_t>(b));
        }
    }
    std::sort(made->bytesByCharacter.begin(), made->bytesByCharacter.end());
    CodePage page;
    page.pageNumber = number;
    page.tables = std::move(made);
    return page;
#else
    why = "code pages other than 437 need glibc's iconv, which this build of Stampel lacks";
    return std::nullopt;
#endif
}

const CodePage& dosCodePage() {
    static const CodePage page;
    return page;
}

std::optional<CodePage> codePageOption(std::string_view value, std::string& error) {
    std::string why;
    std::optional<CodePage> page;
    bool digits = !value.empty() && value.size() <= 5 &&
                  std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) page = CodePage::load(static_cast<unsigned>(std::stoul(std::string(value))), why);
    if (!page) {
        error = "--codepage takes the number of a DOS code page, such as 437 or 850, not \"" + std::string(value) + "\"";
        if (!why.empty()) error += ": " + why;
    }
    return page;
}

int CodePage::byteOf(char32_t codePoint) const {
    if (!tables) return cp437FromUnicode(codePoint);
    if (codePoint < 0x80) return static_cast<int>(codePoint);
    const auto& index = tables->bytesByCharacter;
    auto it = std::lower_bound(index.begin(), index.end(), std::make_pair(codePoint, std::uint8_t{0}));
    if (it == index.end() || it->first != codePoint) return -1;
    return it->second;
}

std::string CodePage::fromUtf8(std::string_view utf8) const {
    std::string result;
    result.reserve(utf8.size());
    while (!utf8.empty()) {
        char32_t codePoint = 0;
        std::size_t used = decodeUtf8(utf8, codePoint);
        int byte = -1;
        if (used == 0) {
            used = utf8.size();  // the text ends in the middle of a character
        } else if (codePoint != noCharacter) {
            byte = byteOf(codePoint);
        }
        result += byte < 0 ? '?' : static_cast<char>(byte);
        utf8.remove_prefix(used);
    }
    return result;
}

bool CodePage::canHold(std::string_view utf8) const {
    while (!utf8.empty()) {
        char32_t codePoint = 0;
        std::size_t used = decodeUtf8(utf8, codePoint);
        if (used == 0 || codePoint == noCharacter || byteOf(codePoint) < 0) return false;
        utf8.remove_prefix(used);
    }
    return true;
}

std::optional<std::array<std::uint8_t, 128>> CodePage::upperCase() const {
    if (pageNumber == dosDefault) return std::nullopt;
    std::array<std::uint8_t, 128> table{};
    for (unsigned b = 0x80; b < 256; ++b) {
        auto byte = static_cast<std::uint8_t>(b);
        table[b - 0x80] = byte;
#if STAMPEL_HAVE_ICONV
        char32_t c = tables->characters[b];
        char32_t upper = upperOf(c);
        int upperByte = upper != c ? byteOf(upper) : -1;
        if (upperByte >= 0) table[b - 0x80] = static_cast<std::uint8_t>(upperByte);
#endif
    }
    return table;
}

}  // namespace stampel::host
