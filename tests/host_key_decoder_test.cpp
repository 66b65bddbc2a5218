#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/key_decoder.h"

namespace stampel::host {
namespace {

struct Expect {
    const char* name;
    std::string bytes;
    std::uint8_t character;
    std::uint8_t scanCode;
    std::size_t used;
};

TEST(KeyDecoder, TerminalSequencesBecomeBiosKeys) {
    const std::vector<Expect> cases = {
        {"End CSI F", "\x1B[F", 0, 0x4F, 3},
        {"End SS3 F", "\x1BOF", 0, 0x4F, 3},
        {"End VT220 4~", "\x1B[4~", 0, 0x4F, 4},
        {"End rxvt 8~", "\x1B[8~", 0, 0x4F, 4},
        {"Home CSI H", "\x1B[H", 0, 0x47, 3},
        {"Home SS3 H", "\x1BOH", 0, 0x47, 3},
        {"Home 1~", "\x1B[1~", 0, 0x47, 4},
        {"Home 7~", "\x1B[7~", 0, 0x47, 4},
        {"PgUp", "\x1B[5~", 0, 0x49, 4},
        {"PgDn", "\x1B[6~", 0, 0x51, 4},
        {"Ins", "\x1B[2~", 0, 0x52, 4},
        {"Del", "\x1B[3~", 0, 0x53, 4},
        {"Up", "\x1B[A", 0, 0x48, 3},
        {"Down", "\x1B[B", 0, 0x50, 3},
        {"Right", "\x1B[C", 0, 0x4D, 3},
        {"Left", "\x1B[D", 0, 0x4B, 3},
        {"Up application mode", "\x1BOA", 0, 0x48, 3},
        {"Left application mode", "\x1BOD", 0, 0x4B, 3},
        {"Ctrl+Up keeps Up", "\x1B[1;5A", 0, 0x48, 6},
        {"Shift+End keeps End", "\x1B[1;2F", 0, 0x4F, 6},
        {"Ctrl+Del keeps Del", "\x1B[3;5~", 0, 0x53, 6},
        {"F1 SS3", "\x1BOP", 0, 0x3B, 3},
        {"F4 SS3", "\x1BOS", 0, 0x3E, 3},
        {"F1 11~", "\x1B[11~", 0, 0x3B, 5},
        {"F5 15~", "\x1B[15~", 0, 0x3F, 5},
        {"F6 17~", "\x1B[17~", 0, 0x40, 5},
        {"F10 21~", "\x1B[21~", 0, 0x44, 5},
        {"F11 23~", "\x1B[23~", 0, 0x85, 5},
        {"F12 24~", "\x1B[24~", 0, 0x86, 5},
        {"F1 Linux console", "\x1B[[A", 0, 0x3B, 4},
        {"F5 Linux console", "\x1B[[E", 0, 0x3F, 4},
        {"Shift+F1 xterm", "\x1B[1;2P", 0, 0x3B, 6},
        {"Shift+Tab", "\x1B[Z", 0, 0x0F, 3},
        {"keypad Enter", "\x1BOM", 13, 0, 3},
        {"keypad 1", "\x1BOq", '1', 0, 3},
        {"keypad *", "\x1BOj", '*', 0, 3},
        {"Enter CR", "\r", 13, 0, 1},
        {"Enter LF", "\n", 13, 0, 1},
        {"Backspace DEL", "\x7F", 8, 0, 1},
        {"Backspace BS", "\x08", 8, 0, 1},
        {"Ctrl+C", "\x03", 3, 0, 1},
        {"Tab", "\t", 9, 0, 1},
        {"Ctrl+@ is not Ctrl+Break", std::string(1, '\0'), 0, 0x03, 1},
        {"Space", " ", ' ', 0, 1},
        {"j", "jk", 'j', 0, 1},
        {"K", "K", 'K', 0, 1},
        {"e acute", "\xC3\xA9", 0x82, 0, 2},
        {"A umlaut", "\xC3\x84", 0x8E, 0, 2},
        {"euro has no code", "\xE2\x82\xAC", '?', 0, 3},
        {"invalid byte", "\xFF", '?', 0, 1},
        {"Esc then a letter", "\x1Bx", 27, 0, 1},
        {"Esc Esc", "\x1B\x1B", 27, 0, 1},
    };
    for (const Expect& c : cases) {
        KeyDecode d = decodeKey(c.bytes, false);
        ASSERT_EQ(d.status, KeyDecode::Status::key) << c.name;
        EXPECT_EQ(d.key.character, c.character) << c.name;
        EXPECT_EQ(d.key.scanCode, c.scanCode) << c.name;
        EXPECT_EQ(d.used, c.used) << c.name;
        EXPECT_TRUE(d.key.character == 0 || d.key.scanCode == 0) << c.name;
    }
}

TEST(KeyDecoder, UnfinishedSequencesWaitUnlessNothingMoreComes) {
    for (std::string partial : {"\x1B", "\x1B[", "\x1B[1", "\x1B[1;5", "\x1BO", "\x1B[[", "\xC3", "\xE2\x82"}) {
        EXPECT_EQ(decodeKey(partial, false).status, KeyDecode::Status::needMore) << partial;
    }
    // Nothing follows: a lone Esc is the Esc key; a cut sequence is dropped; a cut letter is '?'.
    KeyDecode esc = decodeKey("\x1B", true);
    EXPECT_EQ(esc.status, KeyDecode::Status::key);
    EXPECT_EQ(esc.key.character, 27);
    EXPECT_EQ(esc.key.scanCode, 0);
    EXPECT_EQ(decodeKey("\x1B[1;5", true).status, KeyDecode::Status::ignored);
    EXPECT_EQ(decodeKey("\x1B[1;5", true).used, 5u);
    KeyDecode cut = decodeKey("\xE2\x82", true);
    EXPECT_EQ(cut.key.character, '?');
    EXPECT_EQ(cut.used, 2u);
}

TEST(KeyDecoder, SequencesForNoBiosKeyAreSkippedWhole) {
    struct Skip {
        std::string bytes;
        std::size_t used;
    };
    for (const Skip& s : std::vector<Skip>{{"\x1B[200~x", 6}, {"\x1B[99~", 5}, {"\x1B[E", 3},
                                           {"\x1BOz", 3}, {"\x1B[[Z", 4}}) {
        KeyDecode d = decodeKey(s.bytes, false);
        EXPECT_EQ(d.status, KeyDecode::Status::ignored) << s.bytes.substr(1);
        EXPECT_EQ(d.used, s.used) << s.bytes.substr(1);
    }
}

}  // namespace
}  // namespace stampel::host
