#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "base/code_page.h"
#include "base/cp437.h"
#include "host/output_channel.h"

namespace stampel::host {
namespace {

// Everything an output channel writes, read back through a pipe.
std::string throughChannel(const std::vector<std::string>& writes, std::size_t capacity = 1024) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    {
        OutputChannel channel(fds[1], capacity);
        for (const std::string& w : writes) channel.write(w);
        EXPECT_TRUE(channel.finish());
    }
    ::close(fds[1]);
    std::string out;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(fds[0], chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<std::size_t>(n));
    ::close(fds[0]);
    return out;
}

TEST(Cp437Output, BytesBecomeTheirGlyphsAndOnlyCrLfBsPass) {
    struct Case {
        const char* name;
        std::vector<std::string> in;  // one write each
        std::string out;
    };
    const std::vector<Case> cases = {
        {"ascii", {"C:\\WORK\\NOTES.TXT"}, "C:\\WORK\\NOTES.TXT"},
        {"CR LF becomes LF", {"a", "\r\n", "b", "\r\n"}, "a\nb\n"},
        {"LF alone stays", {"a", "\n", "b"}, "a\nb"},
        {"CR alone stays", {"50%", "\r", "done"}, "50%\rdone"},
        {"CR CR LF", {"a", "\r\r\n"}, "a\r\n"},
        {"CR at the end", {"a", "\r"}, "a\r"},
        {"backspace passes", {std::string(3, '\x08'), "   "}, "\x08\x08\x08   "},
        // Inside text (a name from the disk) the cursor controls are glyphs like the others.
        {"CR LF inside text", {"a\r\nb"}, "a\xE2\x99\xAA\xE2\x97\x99" "b"},
        {"backspace inside text", {"ab\x08"}, "ab\xE2\x97\x98"},
        {"escape is an arrow", {"\x1B[2J"}, "\xE2\x86\x90[2J"},
        {"bell is a bullet", {"\x07"}, "\xE2\x80\xA2"},
        {"tab is a circle", {"\t"}, "\xE2\x97\x8B"},
        {"smiley", {"\x01\x02"}, "\xE2\x98\xBA\xE2\x98\xBB"},
        {"NUL is a blank", {std::string("a\0b", 3)}, "a b"},
        {"1Fh", {"\x1F"}, "\xE2\x96\xBC"},
        {"DEL is a house", {"\x7F"}, "\xE2\x8C\x82"},
        {"accented letters", {"\x82\x81\x90\x9A"}, "\xC3\xA9\xC3\xBC\xC3\x89\xC3\x9C"},
        {"box drawing", {"\xC9\xCD\xBB"}, "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},
        {"sharp s and nbsp", {"\xE1\xFF"}, "\xC3\x9F\xC2\xA0"},
        {"C1 control bytes are letters", {"\x9B"}, "\xC2\xA2"},
    };
    for (const Case& c : cases) EXPECT_EQ(throughChannel(c.in), c.out) << c.name;
}

TEST(Cp437Output, CrLfSplitAcrossWritesAndBlocks) {
    // The program writes a line and its CR LF separately.
    EXPECT_EQ(throughChannel({"line", "\r", "\n", "next", "\r\n"}), "line\nnext\n");
    // A tiny block forces writes at every byte; the held CR must still meet its LF.
    EXPECT_EQ(throughChannel({"ab", "\r", "\n", "cd", "\r\n", "\x82"}, 1), "ab\ncd\n\xC3\xA9");
}

TEST(Cp437Output, ALineEndAfterAHeldCr) {
    // A write of CR LF alone takes a path of its own; a CR held from the write before still
    // goes out, at any place in a block.
    struct Case {
        std::vector<std::string> in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"a", "\r", "\r\n", "b"}, "a\r\nb"},
        {{"\r", "\r\n"}, "\r\n"},
        {{"a", "\r\n", "\r\n", "\r", "\r\n", "\r\n"}, "a\n\n\r\n\n"},
        {{"a", "\b", "\r\n", "\n", "\r\n"}, "a\b\n\n\n"},
        {{"a", "\r", "\r\n\r\n"}, "a\r\n\n"},
    };
    for (const Case& c : cases) {
        for (std::size_t capacity : {1, 2, 3, 4096}) {
            EXPECT_EQ(throughChannel(c.in, capacity), c.out) << c.out << ", block " << capacity;
        }
    }
}


TEST(Cp437Output, EveryByteConvertsTheSameAnywhereInAText) {
    // Text is checked and copied a chunk at a time (16 bytes with SSE2, else 8), its last
    // part as the final chunk (overlapping the one before), and bytes one by one in a text
    // shorter than a chunk or near the end of a block. A byte at any place of texts of 1 to 33
    // bytes (so at every place of a chunk and of a last part) converts as it does in a text of
    // its own, and so does every block size's cut through them.
    for (int b = 0; b < 256; ++b) {
        char c = static_cast<char>(b);
        bool cursorControl = c == '\r' || c == '\n' || c == '\b';
        std::string alone = throughChannel({std::string(1, c) + "x"});
        alone.pop_back();
        std::vector<std::string> writes;
        std::string expected;
        for (std::size_t length = cursorControl ? 2 : 1; length <= 33; ++length) {
            for (std::size_t at = 0; at < length; ++at) {
                std::string before(at, static_cast<char>('a' + at % 26));
                std::string after(length - at - 1, '~');
                writes.push_back(before + c + after);
                expected += before + alone + after;
            }
        }
        for (std::size_t capacity : {7, 17, 1000, 65536}) {
            ASSERT_EQ(throughChannel(writes, capacity), expected) << "byte " << b << ", block " << capacity;
        }
    }
}

TEST(Cp437Output, LinesComeOutWholeThroughSmallBlocks) {
    std::vector<std::string> whole;
    std::vector<std::string> split;  // each line's text in two writes
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        std::string text = "C:\\WORK\\NOTES" + std::to_string(i) + ".TXT  \x82";
        whole.insert(whole.end(), {text, "\r\n"});
        std::size_t cut = static_cast<std::size_t>(i) % text.size();
        split.insert(split.end(), {text.substr(0, cut), text.substr(cut), "\r\n"});
        expected += "C:\\WORK\\NOTES" + std::to_string(i) + ".TXT  \xC3\xA9\n";
    }
    for (std::size_t capacity : {1, 3, 7, 8, 64, 4096}) {
        EXPECT_EQ(throughChannel(whole, capacity), expected) << capacity;
        EXPECT_EQ(throughChannel(split, capacity), expected) << capacity;
    }
}

TEST(Cp437Output, NoByteOfAnyNameReachesTheTerminalAsAControl) {
    std::string every;
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    std::string out = throughChannel({every});
    for (char c : out) {
        auto u = static_cast<unsigned char>(c);
        EXPECT_TRUE(u >= 0x20 && u != 0x7F) << static_cast<int>(u);
    }
}

TEST(Cp437Output, AFailedWriteIsKept) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    OutputChannel channel(fds[1], 16);
    channel.write("hello\r\n");
    EXPECT_FALSE(channel.finish());
    EXPECT_EQ(channel.failure(), EPIPE);
    std::signal(SIGPIPE, previous);
    ::close(fds[1]);
}

TEST(Cp437, EveryGlyphMapsBackToItsByte) {
    for (int b = 1; b < 256; ++b) {
        char32_t codePoint = 0;
        std::string_view glyph = cp437Glyph(static_cast<std::uint8_t>(b));
        ASSERT_EQ(decodeUtf8(glyph, codePoint), glyph.size()) << b;
        EXPECT_EQ(cp437FromUnicode(codePoint), b) << b;
    }
}

TEST(Cp437, Utf8ToCodePage437) {
    const CodePage& page = dosCodePage();
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"ascii", "/s t=12:00", "/s t=12:00"},
        {"latin letters", "\xC3\xA9\xC3\xA7\xC3\x91", "\x82\x87\xA5"},
        {"greek look-alikes", "\xCE\xB2\xCE\xBC\xE2\x84\xA6", "\xE1\xE6\xEA"},
        {"euro sign has no byte", "\xE2\x82\xAC", "?"},
        {"CJK has no byte", "\xE6\x97\xA5", "?"},
        {"emoji (4 bytes) has no byte", "\xF0\x9F\x98\x80", "?"},
        {"lone continuation byte", "a\x80z", "a?z"},
        {"Latin-1 byte, not UTF-8", "caf\xE9", "caf?"},
        {"overlong slash", "\xC0\xAF", "??"},
        {"surrogate", "\xED\xA0\x80", "???"},
        {"cut-off character", "x\xE2\x82", "x?"},
    };
    for (const Case& c : cases) EXPECT_EQ(page.fromUtf8(c.in), c.out) << c.name;
}

}  // namespace
}  // namespace stampel::host
