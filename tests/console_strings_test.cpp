#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "console/strings.h"

namespace stampel {
namespace {

TEST(UpperCaseText, FoldsAsciiAndTheAccentedLettersOfCodePage437) {
    struct Case { const char* name; std::string in; std::string out; };
    const Case cases[] = {
        {"empty", "", ""},
        {"ascii", "abc xyz-09", "ABC XYZ-09"},
        {"e acute to plain E", "\x82", "E"},
        {"a umlaut to accented capital", "\x84", "\x8E"},
        {"y umlaut to Y", "\x98", "Y"},
        {"n tilde to N tilde", "\xA4", "\xA5"},
        {"capitals stay", "\x90\x80\x9A\x99", "\x90\x80\x9A\x99"},
        {"ae to AE", "\x91", "\x92"},
        {"beyond the table", "\xA6\xE1\xFF", "\xA6\xE1\xFF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(upperCaseText(c.in).str(), c.out) << c.name;
    }
}

TEST(UpperCaseText, LeavesEveryByteFromA6hOn) {
    for (int b = 0xA6; b <= 0xFF; ++b) {
        std::string s(1, static_cast<char>(b));
        EXPECT_EQ(upperCaseText(s).str(), s) << b;
    }
}

TEST(RepeatAndPad, CutOrFillToTheWidth) {
    EXPECT_EQ(repeatChar(0, 'x').str(), "");
    EXPECT_EQ(repeatChar(74, ' ').str(), std::string(74, ' '));
    EXPECT_EQ(padRight("ABC", 5).str(), "ABC  ");
    EXPECT_EQ(padRight("ABCDEFG", 5).str(), "ABCDE");
    EXPECT_EQ(padRight("ABC", 0).str(), "");
    std::string t200(200, 'a');
    EXPECT_EQ(padRight(t200, 250).str(), t200 + std::string(50, ' '));
    EXPECT_EQ(padRight("", 255).str(), std::string(255, ' '));
    EXPECT_EQ(padRight(std::string(300, 'b'), 255).str(), std::string(255, 'b'));
    EXPECT_EQ(padRight(std::string(300, 'b'), 3).str(), "bbb");
}

TEST(GroupThousands, PutsCommasBetweenGroupsOfThree) {
    struct Case { std::int32_t value; const char* text; };
    const Case cases[] = {
        {0, "0"}, {100, "100"}, {999, "999"}, {1000, "1,000"}, {12345, "12,345"},
        {123456, "123,456"}, {1234567, "1,234,567"}, {2147483647, "2,147,483,647"},
        {-5, "-5"}, {-1234, "-1,234"}, {-2147483647, "-2,147,483,647"},
    };
    for (const Case& c : cases) EXPECT_EQ(groupThousands(c.value).str(), c.text) << c.value;
}

TEST(Text, CutsOnStoreAndAppend) {
    Text<5> t("abcdefg");
    EXPECT_EQ(t.str(), "abcde");
    Text<5> u("ab");
    u += "cdefg";
    EXPECT_EQ(u.str(), "abcde");
    u.erasePrefix(2);
    EXPECT_EQ(u.str(), "cde");
    Text255 longText(std::string(300, 'x'));
    EXPECT_EQ(longText.size(), 255u);
}

}  // namespace
}  // namespace stampel
