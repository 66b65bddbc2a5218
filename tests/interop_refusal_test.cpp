// Volumes that are not FAT12 or FAT16 are refused through the real binary before anything is
// read as a directory: exit code 1, a "stampel: " line on standard error that says why, and
// the image untouched.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/interop_run.h"

namespace stampel {
namespace {

using test::TempDir;
using test::shellIn;
using test::shellQuote;

struct RefusalCase {
    const char* name;
    const char* script;   // makes IMG
    const char* because;  // part of the host line
    const char* tool = nullptr;  // needed beyond the FAT tools
};

const RefusalCase refusalCases[] = {
    {"Fat32", "mkfs.fat -F 32 -C IMG 40000 >/dev/null", "FAT32"},
    {"Fat32SmallVolume", "mkfs.fat -F 32 -S 4096 -s 1 -C IMG 4096 >/dev/null", "FAT32"},
    {"Ext2", "truncate -s 4M IMG; mkfs.ext2 -q -F IMG", "not a FAT12 or FAT16 volume", "mkfs.ext2"},
    {"AllZero", "truncate -s 1440K IMG", "not a FAT12 or FAT16 volume"},
    {"RandomBytes", "head -c 65536 /dev/urandom > IMG", "not a FAT12 or FAT16 volume"},
    {"ShorterThanASector", "printf 'short' > IMG", ""},
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class InteropRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(InteropRefusal, ExitsWithOneAndAHostLine) {
    if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    const RefusalCase& c = GetParam();
    if (c.tool != nullptr && test::runProcess({"/bin/sh", "-c", std::string("command -v ") + c.tool}).exitCode != 0) {
        GTEST_SKIP() << c.tool << " missing";
    }
    TempDir scratch;
    std::string script = c.script;
    for (std::size_t at; (at = script.find("IMG")) != std::string::npos;) script.replace(at, 3, "volume.img");
    test::ProcessResult made = shellIn(scratch.path(), script);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    test::VolumeUnderTest v;
    v.image = scratch.file("volume.img");
    const std::vector<std::uint8_t> before = test::readFile(v.image);

    test::ProcessResult r = test::runOn(v, {"/s", "t=12:00", "C:\\*.*"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("stampel: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.because), std::string::npos) << r.err;
    EXPECT_EQ(test::entryLines(r.out).size(), 0u) << r.out;
    EXPECT_EQ(test::readFile(v.image), before);
}

INSTANTIATE_TEST_SUITE_P(NotFat12Or16, InteropRefusal, testing::ValuesIn(refusalCases),
                         [](const testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace stampel
