// Floppy images of every standard size, formatted by mformat with the layouts that DOS uses
// (media byte, root size and cluster size of each format), with a label, long names and deep
// nesting: one checked run each through the real binary.

#include <gtest/gtest.h>

#include <string>

#include "support/interop_run.h"

namespace stampel {
namespace {

using test::TempDir;
using test::shellIn;
using test::shellQuote;

class InteropFloppy : public testing::TestWithParam<int> {};

TEST_P(InteropFloppy, ChecksOut) {
    if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    const int kilobytes = GetParam();
    TempDir scratch;
    test::VolumeUnderTest v;
    v.image = scratch.file("floppy.img");
    const std::string label = "FLOP" + std::to_string(kilobytes);
    test::ProcessResult made = shellIn(
        scratch.path(), "mformat -C -f " + std::to_string(kilobytes) + " -v " + label + " -i " +
                            shellQuote(v.image) + " ::; " + test::treeScript(v.image, 10));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ASSERT_EQ(test::fsckFindings(v.image), "");
    test::checkedRun(v, scratch);
}

INSTANTIATE_TEST_SUITE_P(StandardSizes, InteropFloppy,
                         testing::Values(160, 180, 320, 360, 720, 1200, 1440, 2880),
                         [](const testing::TestParamInfo<int>& p) {
                             return std::to_string(p.param) + "K";
                         });

}  // namespace
}  // namespace stampel
