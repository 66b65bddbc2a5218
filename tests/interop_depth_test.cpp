// Trees nested deeper than DOS paths allow, made by mtools: the walk goes down 100 levels below
// the root; a tree one level deeper ends the run with run-time error 202 (stack overflow) and
// its exit report, and then nothing has been written, since every level still held its sector.

#include <gtest/gtest.h>

#include <string>

#include "support/interop_run.h"

namespace stampel {
namespace {

using test::TempDir;
using test::shellIn;
using test::shellQuote;

// A floppy with a chain of levels nested directories D1\D2\...
std::string nestedScript(const std::string& image, int levels) {
    std::string s = "mformat -C -f 1440 -i " + shellQuote(image) + " ::; mmd -i " + shellQuote(image);
    std::string path = "::";
    for (int i = 1; i <= levels; ++i) {
        path += "/D" + std::to_string(i);
        s += " " + path;
    }
    return s;
}

test::ProcessResult runNested(const std::string& image) {
    test::VolumeUnderTest v;
    v.image = image;
    return test::runOn(v, {"/s", "t=12:00", "C:\\*.*"});
}

TEST(InteropDepth, HundredLevelsAreWalked) {
    if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    TempDir scratch;
    const std::string image = scratch.file("deep.img");
    ASSERT_EQ(shellIn(scratch.path(), nestedScript(image, 100)).exitCode, 0);
    const std::vector<std::uint8_t> before = test::readFile(image);
    test::ProcessResult r = runNested(image);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Each level: its entry in the parent, "." and ".."; the root has no dot entries.
    std::vector<test::EntryLine> lines = test::entryLines(r.out);
    EXPECT_EQ(lines.size(), 300u);
    test::ImageDiff diff = test::compareImages(before, test::readFile(image));
    EXPECT_TRUE(diff.foreignBytes.empty());
    EXPECT_EQ(diff.changedSlots.size(), 300u);
    EXPECT_EQ(test::fsckFindings(image), "");
}

TEST(InteropDepth, OneLevelMoreEndsWithError202AndWritesNothing) {
    if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    TempDir scratch;
    const std::string image = scratch.file("deeper.img");
    ASSERT_EQ(shellIn(scratch.path(), nestedScript(image, 101)).exitCode, 0);
    const std::vector<std::uint8_t> before = test::readFile(image);
    test::ProcessResult r = runNested(image);
    EXPECT_EQ(r.exitCode, 202) << r.err;
    EXPECT_NE(r.out.find("Error number 202"), std::string::npos) << r.out;
    EXPECT_EQ(test::readFile(image), before);
    EXPECT_EQ(test::fsckFindings(image), "");
}

}  // namespace
}  // namespace stampel
