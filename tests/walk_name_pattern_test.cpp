/*
 * Checks four conversions between names as typed and names as a directory stores them: text to an
 * 11-character pattern, a stored entry matched against such a pattern, stored bytes back to dotted
 * form, and a path taken apart one component at a time. The stored form is eight characters of
 * name and three of extension, padded with blanks and without a dot. The match cases build their
 * patterns with makeNamePattern, so a mistake in that conversion shows up there as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "walk/display_name.h"
#include "walk/name_pattern.h"

namespace stampel {
namespace {

// The argument must hold at least 11 characters, because the loop copies that many without looking
// at its length.
ShortName raw(std::string_view eleven) {
    ShortName n;
    for (std::size_t i = 0; i < 11; ++i) n.bytes[i] = eleven[i];
    return n;
}

struct PatternCase {
    const char* text;
    const char* entryForm;  // exactly 11 characters
};

TEST(MakeNamePattern, GivesTheEntryForm) {
    // Worked case: of "ABCDEFGHIJ.TXT" the first 12 characters are "ABCDEFGHIJ.T", so the
    // extension keeps just T, and the name part is then cut to ABCDEFGH.
    const PatternCase cases[] = {
        {"FILE.TXT", "FILE    TXT"},
        {"*.*", "*       *  "},
        {"README", "README     "},
        {"A?C.T*", "A?C     T* "},
        {"*", "*          "},
        {"LONGDIRNAME", "LONGDIRNAME"},        // no dot: runs on into the extension
        {"LONGDIRN.AME", "LONGDIRNAME"},
        {"ABCDEFGHIJ.T", "ABCDEFGHT  "},       // name part cut to 8
        {"ABCDEFGHIJ.TXT", "ABCDEFGHT  "},     // only the first 12 characters count
        {"ABCDEFGH.EXT", "ABCDEFGHEXT"},
        {"A.B.C", "A       B.C"},            // a second dot is an extension character
        {"NAME.EXTRA", "NAME    EXT"},
        {"", "           "},
        {".", "           "},
        {"file.txt", "file    txt"},           // no case change here
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJK"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(makeNamePattern(c.text).view(), std::string_view(c.entryForm)) << c.text;
    }
}

struct MatchCase {
    const char* entry;  // 11 bytes as stored
    const char* pattern;
    bool matches;
};

TEST(MatchName, FollowsTheWildcardRules) {
    // Name and extension are compared position by position, and a star ends the comparison of its
    // own field only. "*" therefore leaves a blank extension that MAKEFILEBAK fails, while
    // "A*B.TXT" ignores the B. The \x05 literals are split because B and C would otherwise be read
    // as further hex digits.
    const MatchCase cases[] = {
        {"README  TXT", "*.*", true},
        {".          ", "*.*", true},
        {"..         ", "*.*", true},
        {"MYVOLUME   ", "*.*", true},
        {"MAKEFILE   ", "*", true},
        {"MAKEFILEBAK", "*", false},
        {"ABC     TXT", "A?C.T*", true},
        {"AXC     T  ", "A?C.T*", true},
        {"ABCD    TXT", "A?C.T*", false},
        {"AC      TXT", "A?C.T*", false},
        {"AXXB    TXT", "A*B.TXT", true},   // behaves like A*.TXT
        {"AZZZ    TXT", "A*B.TXT", true},
        {"README  TXT", "readme.txt", false},
        {"README  TXT", "README.TXT", true},
        {"README  TX ", "README.TXT", false},
        {"ABCDEFGHEXT", "ABCDEFGH.EXT", true},
        {"SUB1       ", "SUB*", true},
        {"SUBMARINTXT", "SUB*", false},
        {"\x05" "BC     TXT", "?BC.TXT", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matchName(raw(c.entry), makeNamePattern(c.pattern)), c.matches)
            << c.entry << " / " << c.pattern;
    }
}

// The fields of PatternCase swap roles here: text holds the 11 stored bytes and entryForm the
// dotted name expected from them.
const PatternCase displayCases[] = {
    {"README  TXT", "README.TXT"},
    {"TEMP       ", "TEMP"},
    {".          ", "."},
    {"..         ", ".."},
    {"ABCDEFGHTXT", "ABCDEFGH.TXT"},
    {"ABCDEFG TXT", "ABCDEFG.TXT"},
    {"A       B  ", "A.B"},
    {"\x05" "BC     TXT", "\x05" "BC.TXT"},  // shown as stored
    {"AB CD   T X", "AB.T"},                // each field up to its first blank
    {" BCDEFGHTXT", ".TXT"},
};

TEST(DisplayName, GivesTheDottedForm) {
    for (const auto& c : displayCases) {
        EXPECT_EQ(displayName(raw(c.text)).view(), std::string_view(c.entryForm)) << c.text;
    }
}

TEST(DisplayName, WrittenOverAColumnOfBlanksLeavesBlanksPastIt) {
    // The walk's lines write the name over a column of blanks, which must stay blanks after it.
    for (const auto& c : displayCases) {
        // The longest dotted name has 8 + 1 + 3 = 12 characters, so a column of 14 keeps at least
        // two blanks after it.
        std::string column(14, ' ');
        std::size_t n = writeDisplayName(raw(c.text).bytes.data(), column.data());
        std::string expected(c.entryForm);
        EXPECT_EQ(n, expected.size()) << c.text;
        EXPECT_EQ(column, expected + std::string(14 - expected.size(), ' ')) << c.text;
    }
}

TEST(TakeComponent, TakesOneComponentAtATime) {
    struct Case {
        const char* path;
        std::vector<const char*> components;  // entry forms, then the empty result
    };
    // A leading backslash means an empty first component, which ends the sequence at once. A
    // component longer than 11 characters is cut in the result but removed whole from the path, so
    // X still follows it.
    const Case cases[] = {
        {"SUB1\\SUB2\\", {"SUB1       ", "SUB2       "}},
        {"", {}},
        {"\\SUB\\", {}},
        {"WORK", {"WORK       "}},
        {"SUB*\\X\\", {"SUB*       ", "X          "}},
        {"A.B\\LONGDIRNAME\\", {"A       B  ", "LONGDIRNAME"}},
        {"VERYLONGCOMPONENTNAME\\X\\", {"VERYLONGCOM", "X          "}},
    };
    for (const auto& c : cases) {
        Text255 path(c.path);
        // Each call shortens path, so the expected components must stand in path order.
        for (const char* expected : c.components) {
            auto got = takeComponent(path);
            ASSERT_TRUE(got.has_value()) << c.path;
            EXPECT_EQ(got->view(), std::string_view(expected)) << c.path;
        }
        EXPECT_FALSE(takeComponent(path).has_value()) << c.path;
    }
}

TEST(TakeComponent, LeavesTheRestOfThePath) {
    Text255 path("SUB1\\SUB2\\");
    takeComponent(path);
    EXPECT_EQ(path.view(), "SUB2\\");
    takeComponent(path);
    EXPECT_EQ(path.view(), "");
    Text255 rooted("\\X\\");
    EXPECT_FALSE(takeComponent(rooted).has_value());
    EXPECT_EQ(rooted.view(), "X\\");  // only the one backslash is removed
}

}  // namespace
}  // namespace stampel
