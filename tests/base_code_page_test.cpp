// Code pages other than 437, from glibc's iconv: what their bytes show, how UTF-8 text becomes
// their bytes, and the upper case of their letters, which the program's name rules then use.

#include <gtest/gtest.h>

#include <string>

#include "base/code_page.h"
#include "base/cp437.h"
#include "console/strings.h"

namespace stampel::host {
namespace {

CodePage loaded(unsigned number) {
    std::string why;
    std::optional<CodePage> page = CodePage::load(number, why);
    EXPECT_TRUE(page.has_value()) << number << ": " << why;
    return page ? *page : CodePage();
}

TEST(CodePage, Page437IsTheProgramsOwnTableWithDosUpperCase) {
    CodePage page = loaded(437);
    for (int b = 0; b < 256; ++b) EXPECT_EQ(page.glyph(static_cast<std::uint8_t>(b)), cp437Glyph(static_cast<std::uint8_t>(b))) << b;
    EXPECT_FALSE(page.upperCase().has_value());
    EXPECT_EQ(upperCaseTableOf(page), dosUpperCaseTable());
}

TEST(CodePage, EachDosCodePageShowsAndUpperCasesItsOwnLetters) {
    struct Case {
        unsigned number;
        std::uint8_t small;
        const char* smallGlyph;  // UTF-8
        std::uint8_t capital;
    };
    const Case cases[] = {
        {850, 0x82, "\u00E9", 0x90},  // é becomes É, where 437 gives E
        {850, 0xA0, "\u00E1", 0xB5},  // á becomes Á, a byte that 437 has as a box line
        {852, 0x88, "\u0142", 0x9D},  // ł becomes Ł
        {857, 0x8D, "\u0131", 'I'},   // dotless ı becomes I
        {860, 0x84, "\u00E3", 0x8E},  // ã becomes Ã
        {863, 0x87, "\u00E7", 0x80},  // ç becomes Ç
        {865, 0x9B, "\u00F8", 0x9D},  // ø becomes Ø
        {866, 0xA0, "\u0430", 0x80},  // Cyrillic а becomes А
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        CodePage page = loaded(c.number);
        EXPECT_EQ(page.number(), c.number);
        EXPECT_EQ(page.glyph(c.small), c.smallGlyph);
        EXPECT_EQ(page.fromUtf8(c.smallGlyph), std::string(1, static_cast<char>(c.small)));
        ASSERT_TRUE(page.upperCase().has_value());
        EXPECT_EQ((*page.upperCase())[c.small - 0x80], c.capital);
        // Control bytes show as their pictures in every code page, and ASCII stays.
        EXPECT_EQ(page.glyph(0x1B), cp437Glyph(0x1B));
        EXPECT_EQ(page.fromUtf8("A:\\*.TXT"), "A:\\*.TXT");
    }
}

TEST(CodePage, UpperCaseKeepsWhatHasNoCapitalInThePage) {
    CodePage page = loaded(850);
    auto table = *page.upperCase();
    EXPECT_EQ(table[0x98 - 0x80], 0x98);  // ÿ: 850 has no Ÿ
    EXPECT_EQ(table[0xE1 - 0x80], 0xE1);  // ß stays
    EXPECT_EQ(table[0x90 - 0x80], 0x90);  // É is a capital already
    EXPECT_EQ(table[0xC4 - 0x80], 0xC4);  // a box line
}

TEST(CodePage, TextTheCodePageCannotHoldIsSeen) {
    CodePage page850 = loaded(850);
    CodePage page866 = loaded(866);
    EXPECT_TRUE(page850.canHold("caf\u00E9 \u00C1"));
    EXPECT_FALSE(page866.canHold("caf\u00E9"));
    EXPECT_EQ(page866.fromUtf8("caf\u00E9"), "caf?");
    EXPECT_FALSE(page850.canHold("\u20AC"));
    EXPECT_FALSE(page850.canHold("caf\xE9"));  // Latin-1, not UTF-8
}

TEST(CodePage, NumbersThatAreNoDosCodePageAreRefusedWithAReason) {
    std::string why;
    EXPECT_FALSE(CodePage::load(12345, why).has_value());
    EXPECT_NE(why.find("IBM12345"), std::string::npos) << why;
    why.clear();
    // EBCDIC: iconv has it, but its letters are not ASCII's.
    EXPECT_FALSE(CodePage::load(37, why).has_value());
    EXPECT_NE(why.find("IBM037 is not a DOS code page"), std::string::npos) << why;
}

}  // namespace
}  // namespace stampel::host
