// A partitioned disk made by sfdisk: two primary partitions and three logical drives in an
// extended partition, each formatted by mkfs.fat at its offset and filled by mtools. Each
// partition is run through the real binary by its number (@N); only its own entries change,
// and every partition stays clean for fsck.fat.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/interop_run.h"

namespace stampel {
namespace {

using test::TempDir;
using test::shellIn;
using test::shellQuote;

struct Partition {
    int number;
    const char* type;  // MBR partition type, hex
    long start;        // 512-byte sectors
    long size;
    int fatBits;
};

const Partition partitions[] = {
    {1, "1", 2048, 16384, 12},  {2, "4", 18432, 40960, 16}, {5, "6", 61440, 32768, 16},
    {6, "1", 96256, 8192, 12}, {7, "e", 106496, 20480, 16},
};

std::string sfdiskScript() {
    std::string s = "label: dos\\n";
    for (const Partition& p : partitions) {
        if (p.number == 5) s += "start=59392, type=5\\n";  // the extended partition, to the end
        s += "start=" + std::to_string(p.start) + ", size=" + std::to_string(p.size) + ", type=" + p.type + "\\n";
    }
    return s;
}

// The disk with every partition formatted and filled; labels PART1, PART2, PART5 ...
std::string diskScript(const std::string& image) {
    std::string s = "truncate -s 64M " + shellQuote(image) + "; printf '" + sfdiskScript() + "' | sfdisk -q " + shellQuote(image) + "; ";
    for (const Partition& p : partitions) {
        s += "mkfs.fat -F " + std::to_string(p.fatBits) + " -n PART" + std::to_string(p.number) +
             " --offset=" + std::to_string(p.start) + " " + shellQuote(image) + " " + std::to_string(p.size / 2) +
             " >/dev/null; ";
        s += test::treeScript(image + "@@" + std::to_string(p.start * 512), 6);
    }
    return s;
}

void PrintTo(const Partition& c, std::ostream* os) { *os << "partition " << c.number; }

class InteropPartition : public testing::TestWithParam<Partition> {};

TEST_P(InteropPartition, ChecksOut) {
    if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat, fsck.fat, sfdisk or mtools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    const Partition& p = GetParam();
    TempDir scratch;
    test::VolumeUnderTest v;
    v.image = scratch.file("disk.img");
    test::ProcessResult made = shellIn(scratch.path(), diskScript(v.image));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    v.driveSuffix = "@" + std::to_string(p.number);
    v.offset = static_cast<std::uint64_t>(p.start) * 512;
    v.length = static_cast<std::uint64_t>(p.size) * 512;
    test::checkedRun(v, scratch);
    // The other partitions are as they were made: clean, and not one byte of them changed
    // (the byte compare of checkedRun keeps every change inside this partition).
    for (const Partition& other : partitions) {
        if (other.number == p.number) continue;
        test::VolumeUnderTest o = v;
        o.offset = static_cast<std::uint64_t>(other.start) * 512;
        o.length = static_cast<std::uint64_t>(other.size) * 512;
        SCOPED_TRACE("partition " + std::to_string(other.number));
        test::expectFsckClean(o, scratch);
    }
}

INSTANTIATE_TEST_SUITE_P(Mbr, InteropPartition, testing::ValuesIn(partitions),
                         [](const testing::TestParamInfo<Partition>& i) {
                             return "Partition" + std::to_string(i.param.number);
                         });

// The offset form reaches the same volume as the partition number.
TEST(InteropPartitionOffset, ByteOffsetOfALogicalDrive) {
    if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat, fsck.fat, sfdisk or mtools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    TempDir scratch;
    test::VolumeUnderTest v;
    v.image = scratch.file("disk.img");
    test::ProcessResult made = shellIn(scratch.path(), diskScript(v.image));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const Partition& p = partitions[3];
    v.offset = static_cast<std::uint64_t>(p.start) * 512;
    v.length = static_cast<std::uint64_t>(p.size) * 512;
    v.driveSuffix = "@@" + std::to_string(v.offset);
    test::checkedRun(v, scratch);
}

// The extended partition itself and numbers that name no partition are refused before any
// transfer: exit code 1, a host line, the disk untouched.
TEST(InteropPartitionRefusal, ContainerAndMissingNumbers) {
    if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat, fsck.fat, sfdisk or mtools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    TempDir scratch;
    test::VolumeUnderTest v;
    v.image = scratch.file("disk.img");
    test::ProcessResult made = shellIn(scratch.path(), diskScript(v.image));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::vector<std::uint8_t> before = test::readFile(v.image);
    for (const char* suffix : {"@3", "@4", "@8", "@0"}) {
        SCOPED_TRACE(suffix);
        v.driveSuffix = suffix;
        test::ProcessResult r = test::runOn(v, {"/s", "t=12:00", "C:\\*.*"});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_EQ(r.err.rfind("stampel: ", 0), 0u) << r.err;
        EXPECT_TRUE(test::entryLines(r.out).empty()) << r.out;
    }
    EXPECT_EQ(test::readFile(v.image), before);
}

}  // namespace
}  // namespace stampel
