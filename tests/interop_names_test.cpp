// Names with control bytes, ESC and bytes 80h-FFh, run through the real binary: every name
// prints as the code page 437 glyphs that a PC screen shows, in UTF-8, and no control byte
// other than the line ends reaches the terminal.

#include <gtest/gtest.h>

#include <string>

#include "support/interop_run.h"
#include "tools/fat_image.h"

namespace stampel {
namespace {

struct GlyphCase {
    const char* name;
    std::uint8_t byte;
    const char* glyph;  // UTF-8
};

const GlyphCase glyphCases[] = {
    {"Smiley01", 0x01, "\u263A"},     {"Bullet07", 0x07, "\u2022"},   {"InverseBullet08", 0x08, "\u25D8"},
    {"Ring09", 0x09, "\u25CB"},       {"InverseRing0A", 0x0A, "\u25D9"}, {"Note0D", 0x0D, "\u266A"},
    {"Escape1B", 0x1B, "\u2190"},     {"Triangle1F", 0x1F, "\u25BC"}, {"House7F", 0x7F, "\u2302"},
    {"CCedilla80", 0x80, "\u00C7"},   {"UUmlaut81", 0x81, "\u00FC"},  {"Cent9B", 0x9B, "\u00A2"},
    {"LightShadeB0", 0xB0, "\u2591"}, {"BoxCornerC9", 0xC9, "\u2554"}, {"FullBlockDB", 0xDB, "\u2588"},
    {"SharpSE1", 0xE1, "\u00DF"},     {"PiE3", 0xE3, "\u03C0"},       {"RootFB", 0xFB, "\u221A"},
    {"SquareFE", 0xFE, "\u25A0"},     {"NoBreakSpaceFF", 0xFF, "\u00A0"},
};

// N<byte><index>.T<byte>X: the byte in the name and in the extension.
std::string rawName(std::size_t index, std::uint8_t byte) {
    std::string n = "N";
    n += static_cast<char>(byte);
    n += static_cast<char>('A' + index / 26);
    n += static_cast<char>('A' + index % 26);
    n.resize(8, ' ');
    n += 'T';
    n += static_cast<char>(byte);
    n += 'X';
    return n;
}

class InteropNames : public testing::Test {
protected:
    static void SetUpTestSuite() {
        test::FatImage image(test::floppy144());
        for (std::size_t i = 0; i < std::size(glyphCases); ++i) {
            image.addFile(test::FatImage::root, rawName(i, glyphCases[i].byte), test::packedStamp(1990, 1, 1, 0, 0, 0));
        }
        // A first byte of 05h stands for E5h in a live entry's name: printed as stored.
        image.addFile(test::FatImage::root, "\x05" "IRST   TXT", test::packedStamp(1990, 1, 1, 0, 0, 0));
        // CR LF inside a name is no line end.
        image.addFile(test::FatImage::root, "CR\r\nLF  TXT", test::packedStamp(1990, 1, 1, 0, 0, 0));
        scratch = new test::TempDir;
        image.save(scratch->file("names.img"));
        test::VolumeUnderTest v;
        v.image = scratch->file("names.img");
        result = new test::ProcessResult(test::runOn(v, {"/n", "C:\\*.*"}));
    }
    static void TearDownTestSuite() {
        delete result;
        delete scratch;
    }
    void SetUp() override {
        if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    }
    static test::TempDir* scratch;
    static test::ProcessResult* result;
};

test::TempDir* InteropNames::scratch = nullptr;
test::ProcessResult* InteropNames::result = nullptr;

TEST_F(InteropNames, EveryByteShowsItsGlyph) {
    ASSERT_EQ(result->exitCode, 0) << result->err;
    for (std::size_t i = 0; i < std::size(glyphCases); ++i) {
        const GlyphCase& c = glyphCases[i];
        SCOPED_TRACE(c.name);
        std::string shown = "\nC:\\N" + std::string(c.glyph) + static_cast<char>('A' + i / 26) +
                            static_cast<char>('A' + i % 26) + ".T" + c.glyph + "X";
        EXPECT_NE(result->out.find(shown), std::string::npos) << result->out;
    }
    EXPECT_NE(result->out.find("\nC:\\\u2663IRST.TXT"), std::string::npos) << result->out;
    EXPECT_NE(result->out.find("\nC:\\CR\u266A\u25D9LF.TXT"), std::string::npos) << result->out;
}

TEST_F(InteropNames, NoControlByteReachesTheTerminal) {
    for (std::size_t i = 0; i < result->out.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(result->out[i]);
        EXPECT_TRUE(b >= 0x20 || b == '\n') << "byte " << int(b) << " at " << i;
    }
}

}  // namespace
}  // namespace stampel
