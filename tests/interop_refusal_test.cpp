// Volumes that are not FAT12, FAT16 or FAT32, and FAT32 ones under a DOS older than 7.10, are
// refused through the real binary before anything is read as a directory: exit code 1, a
// "stampel: " line on standard error that says why, and the image untouched.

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
    const char* dosVersion = nullptr;  // --dos-version, when not the default
};

const RefusalCase refusalCases[] = {
    {"Fat32UnderDos622", "mkfs.fat -F 32 -C IMG 40000 >/dev/null",
     "FAT32 volume, which only DOS 7.10 and later reach; use --dos-version 7.10 or later", nullptr, "6.22"},
    {"Fat32UnderDos700", "mkfs.fat -F 32 -C IMG 40000 >/dev/null", "FAT32 volume", nullptr, "7.00"},
    {"Fat32TooFewClusters", "mkfs.fat -F 32 -S 4096 -s 1 -C IMG 4096 >/dev/null",
     "clusters is too few for FAT32 (65525 or more expected)"},
    {"Ext2", "truncate -s 4M IMG; mkfs.ext2 -q -F IMG", "not a FAT12, FAT16 or FAT32 volume", "mkfs.ext2"},
    {"AllZero", "truncate -s 1440K IMG", "not a FAT12, FAT16 or FAT32 volume"},
    {"RandomBytes", "head -c 65536 /dev/urandom > IMG", "not a FAT12, FAT16 or FAT32 volume"},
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

    std::vector<std::string> args{"/s", "t=12:00", "C:\\*.*"};
    if (c.dosVersion != nullptr) args.insert(args.begin(), {"--dos-version", c.dosVersion});
    test::ProcessResult r = test::runOn(v, args);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("stampel: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.because), std::string::npos) << r.err;
    EXPECT_EQ(test::entryLines(r.out).size(), 0u) << r.out;
    EXPECT_EQ(test::readFile(v.image), before);
}

INSTANTIATE_TEST_SUITE_P(NotReachable, InteropRefusal, testing::ValuesIn(refusalCases),
                         [](const testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace stampel
