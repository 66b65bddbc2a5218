#include "console/strings.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "base/checks.h"

namespace stampel {

namespace {

// Upper-case forms of the bytes 80h to A5h; bytes from A6h on have none.
constexpr std::array<std::uint8_t, 38> dosTable = {
    0x80, 0x9A, 0x45, 0x41, 0x8E, 0x41, 0x8F, 0x80,  // 80h-87h
    0x45, 0x45, 0x45, 0x49, 0x49, 0x49, 0x8E, 0x8F,  // 88h-8Fh
    0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55,  // 90h-97h
    0x59, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,  // 98h-9Fh
    0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5,              // A0h-A5h
};

// The bytes from A6h on stand for themselves.
constexpr UpperCaseTable dosUpperCase = [] {
    UpperCaseTable t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
        t[i] = i < dosTable.size() ? dosTable[i] : static_cast<std::uint8_t>(0x80 + i);
    }
    return t;
}();

UpperCaseTable& tableInUse() {
    static UpperCaseTable table = dosUpperCase;
    return table;
}

std::uint8_t upperCaseByte(std::uint8_t b, const UpperCaseTable& table) {
    if (b >= 0x80) return table[b - 0x80];
    if (b >= 'a' && b <= 'z') return static_cast<std::uint8_t>(b - 0x20);
    return b;
}

}  // namespace

const UpperCaseTable& dosUpperCaseTable() { return dosUpperCase; }

void useUpperCaseTable(const UpperCaseTable& table) { tableInUse() = table; }

UpperCaseTable upperCaseTableOf(const host::CodePage& codePage) {
    auto own = codePage.upperCase();
    return own ? *own : dosUpperCase;
}

const UpperCaseTable& upperCaseTableInUse() { return tableInUse(); }

Text255 upperCaseText(std::string_view text) {
    Text255 result(text);
    const UpperCaseTable& table = tableInUse();
    for (std::size_t i = 0; i < result.size(); ++i) {
        result.set(i, static_cast<char>(upperCaseByte(static_cast<std::uint8_t>(result[i]), table)));
    }
    return result;
}

Text255 repeatChar(std::uint8_t count, char c) { return Text255(std::string(count, c)); }

Text255 padRight(std::string_view text, std::uint8_t width) {
    // Built in place: the text cut to the width, then blanks from a constant up to it.
    static constexpr std::array<char, 255> blanks = [] {
        std::array<char, 255> b{};
        b.fill(' ');
        return b;
    }();
    std::size_t kept = std::min<std::size_t>(text.size(), width);
    Text255 joined(text.substr(0, kept));
    joined += std::string_view(blanks.data(), width - kept);
    return joined;
}

Text<20> groupThousands(std::int32_t value) {
    if (value == std::numeric_limits<std::int32_t>::min()) raiseRunError(arithmeticOverflowError);
    std::int32_t magnitude = value < 0 ? -value : value;
    std::string digits = std::to_string(magnitude);
    // A "," before every group of three digits counted from the right.
    std::string grouped = value < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return Text<20>(grouped);
}

}  // namespace stampel
