// FAT32 volumes formatted by mkfs.fat, from the smallest that FAT32 allows to 32 GB (sparse
// files), with logical sectors of 512 to 4096 bytes, clusters of 1 to 64 sectors, one FAT or
// two, a root directory of several clusters, and the second FAT active with mirroring off.
// Each gets the mtools tree and one checked run through the real binary: only the stamp bytes
// of changed entries differ, fsck.fat -n finds nothing and mdir shows the new stamps.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <ostream>
#include <sstream>
#include <string>

#include "base/le.h"
#include "fat/entry.h"
#include "image/boot_sector.h"
#include "support/interop_run.h"

namespace stampel {
namespace {

using test::TempDir;
using test::shellIn;
using test::shellQuote;

struct Fat32Case {
    const char* name;
    int sectorSize;
    int sectorsPerCluster;  // 0: mkfs.fat chooses
    long kilobytes;
    int fats = 2;
    int rootFiles = 0;      // long-named files added to the root directory
};

// The smallest FAT32 volume of 512-byte clusters holds 65525 clusters: about 33 MB.
const Fat32Case fat32Cases[] = {
    {"Smallest_33MB", 512, 1, 33792},
    {"Default_256MB", 512, 0, 262144},
    {"Default_2GB", 512, 0, 2097152},
    {"Default_32GB", 512, 0, 33554432},
    {"Sector1024", 1024, 1, 81920},
    {"Sector2048", 2048, 1, 163840},
    {"Sector4096", 4096, 1, 307200},
    {"Sector4096_Cluster8", 4096, 8, 2200000},
    {"Cluster8", 512, 8, 307200},
    {"Cluster64", 512, 64, 2306867},
    {"OneFat", 512, 1, 40960, 1},
    {"RootOfSeveralClusters", 512, 1, 33792, 2, 40},
};

void PrintTo(const Fat32Case& c, std::ostream* os) { *os << c.name; }

std::string makeScript(const Fat32Case& c, const std::string& image) {
    std::string s = "mkfs.fat -F 32 -S " + std::to_string(c.sectorSize) +
                    (c.sectorsPerCluster != 0 ? " -s " + std::to_string(c.sectorsPerCluster) : "") +
                    " -f " + std::to_string(c.fats) + " -n FAT32VOL -C " + shellQuote(image) + " " +
                    std::to_string(c.kilobytes) + " >/dev/null 2>&1; ";
    s += test::treeScript(image, 12);
    if (c.rootFiles > 0) {
        s += "rm -rf root; mkdir root; for i in $(seq 1 " + std::to_string(c.rootFiles) +
             "); do echo $i > \"root/a root file with a long name $i.txt\"; done; ";
        s += "mcopy -i " + shellQuote(image) + " root/* ::/; ";
    }
    return s;
}

host::VolumeGeometry geometryOf(const std::string& image) {
    host::VolumeGeometry g;
    std::string reason;
    EXPECT_TRUE(host::decodeBootSector(test::readFilePrefix(image, 4096), g, reason)) << reason;
    return g;
}

class InteropFat32 : public testing::TestWithParam<Fat32Case> {};

TEST_P(InteropFat32, ChecksOut) {
    if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
    const Fat32Case& c = GetParam();
    TempDir scratch;
    test::VolumeUnderTest v;
    v.image = scratch.file("volume.img");
    test::ProcessResult made = shellIn(scratch.path(), makeScript(c, v.image));
    ASSERT_EQ(made.exitCode, 0) << made.err;

    host::VolumeGeometry g = geometryOf(v.image);
    ASSERT_TRUE(g.isFat32());
    EXPECT_EQ(g.bytesPerSector, c.sectorSize);
    EXPECT_EQ(g.fatCount, c.fats);
    if (c.sectorsPerCluster != 0) {
        EXPECT_EQ(g.sectorsPerCluster, c.sectorsPerCluster);
    }
    ASSERT_EQ(test::fsckFindings(v.image), "");
    test::checkedRun(v, scratch);
}

INSTANTIATE_TEST_SUITE_P(Geometries, InteropFat32, testing::ValuesIn(fat32Cases),
                         [](const testing::TestParamInfo<Fat32Case>& p) { return std::string(p.param.name); });

// The FAT32 flags word in the boot sector and in its backup, which fsck.fat compares.
void setFatFlags(std::vector<std::uint8_t>& image, const host::VolumeGeometry& g, std::uint16_t flags) {
    store16(image, host::bpb::extFlags, flags);
    store16(image, std::size_t{g.backupBootSector} * g.bytesPerSector + host::bpb::extFlags, flags);
}

// With mirroring off and the second FAT active, the chains are read from the second copy: the
// first is blanked for the run (were it read, every chain would end at its first cluster with
// a report) and put back afterwards, when the image must differ only in stamp bytes.
TEST(InteropFat32Mirroring, SecondFatActiveIsTheOneRead) {
    if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
    TempDir scratch;
    test::VolumeUnderTest v;
    v.image = scratch.file("volume.img");
    const Fat32Case c{"mirroring", 512, 1, 33792, 2, 40};
    test::ProcessResult made = shellIn(scratch.path(), makeScript(c, v.image));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    host::VolumeGeometry g = geometryOf(v.image);
    ASSERT_NE(g.backupBootSector, 0xFFFF);

    std::vector<std::uint8_t> before = test::readFile(v.image);
    setFatFlags(before, g, host::extflags::mirroringOff | 1);
    test::writeFile(v.image, before);
    ASSERT_EQ(test::fsckFindings(v.image), "");

    std::vector<std::uint8_t> blanked = before;
    std::size_t fatStart = std::size_t{g.reservedSectors} * g.bytesPerSector;
    std::size_t fatBytes = std::size_t{g.sectorsPerFat} * g.bytesPerSector;
    std::fill_n(blanked.begin() + static_cast<std::ptrdiff_t>(fatStart), fatBytes, 0);
    test::writeFile(v.image, blanked);

    std::vector<std::string> args{"/s"};
    args.insert(args.end(), test::newStampParts().begin(), test::newStampParts().end());
    args.push_back("C:\\*.*");
    test::ProcessResult r = test::runOn(v, args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<test::EntryLine> lines = test::entryLines(r.out);
    // The 40 root files, the tree's root entries and the 24 files of its long-named directory.
    EXPECT_GT(lines.size(), 40u + 24u) << r.out;

    std::vector<std::uint8_t> after = test::readFile(v.image);
    std::copy_n(before.begin() + static_cast<std::ptrdiff_t>(fatStart), fatBytes,
                after.begin() + static_cast<std::ptrdiff_t>(fatStart));
    test::writeFile(v.image, after);
    test::ImageDiff diff = test::compareImages(before, after);
    EXPECT_TRUE(diff.foreignBytes.empty()) << "first foreign byte at " << diff.foreignBytes.front();
    EXPECT_EQ(diff.changedSlots.size(), lines.size());
    EXPECT_EQ(test::fsckFindings(v.image), "");
    for (const std::string& p : test::stampsNotReadBack(lines, v.image, test::newStampShown())) ADD_FAILURE() << p;
}

// A reference file on a FAT32 volume, found by the host's find first in the root chain and in
// a subdirectory of several clusters: its stamp goes to the target, as mdir shows.
TEST(InteropFat32FindFirst, ReferenceFileStampIsCopied) {
    if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
    TempDir scratch;
    test::VolumeUnderTest v;
    v.image = scratch.file("volume.img");
    const Fat32Case c{"reference", 512, 1, 33792, 2, 40};
    std::string script = makeScript(c, v.image);
    script += "echo r > ref.txt; touch -d '2003-04-05 06:07:08' ref.txt; mcopy -m -i " + shellQuote(v.image) +
              " ref.txt ::/ROOTREF.TXT; mcopy -m -i " + shellQuote(v.image) + " ref.txt '::/WORK/Long Directory Name/DEEPREF.TXT'; ";
    test::ProcessResult made = shellIn(scratch.path(), script);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    for (const char* reference : {"C:\\ROOTREF.TXT", "C:\\WORK\\LONGDI~1\\DEEPREF.TXT"}) {
        SCOPED_TRACE(reference);
        test::ProcessResult r = test::runOn(v, {std::string("file=") + reference, "C:\\README.TXT"});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(test::mdirStamps(v.image, "")["README.TXT"], "2003-04-05 06:07") << r.out;
        test::runOn(v, {"year=1999", "C:\\README.TXT"});
        EXPECT_EQ(test::mdirStamps(v.image, "")["README.TXT"].substr(0, 4), "1999");
    }
    EXPECT_EQ(test::fsckFindings(v.image), "");
}

// The host options on FAT32: --all-stamps (bytes 13-19 too) with --clamp, every write recorded
// in an undo log, and --undo putting every byte back.
TEST(InteropFat32HostOptions, AllStampsClampUndoLogAndUndo) {
    if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
    TempDir scratch;
    test::VolumeUnderTest v;
    v.image = scratch.file("volume.img");
    v.stamps = test::StampBytes::all;
    const Fat32Case c{"options", 512, 1, 33792, 2, 40};
    test::ProcessResult made = shellIn(scratch.path(), makeScript(c, v.image));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::vector<std::uint8_t> before = test::readFile(v.image);

    const std::string log = scratch.file("run.undo");
    test::ProcessResult r = test::runOn(v, {"--undo-log", log, "--clamp", "/s", "year=1995", "C:\\*.*"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<test::EntryLine> lines = test::entryLines(r.out);
    std::size_t changed = 0;
    for (const test::EntryLine& e : lines) changed += e.changed ? 1 : 0;
    EXPECT_GT(changed, 40u) << r.out;
    test::ImageDiff diff = test::compareImages(before, test::readFile(v.image), test::StampBytes::all);
    EXPECT_TRUE(diff.foreignBytes.empty()) << "first foreign byte at " << diff.foreignBytes.front();
    EXPECT_EQ(diff.changedSlots.size(), changed);
    EXPECT_EQ(test::fsckFindings(v.image), "");

    test::ProcessResult undo = test::runProcess({STAMPEL_BINARY, "--undo", log});
    ASSERT_EQ(undo.exitCode, 0) << undo.err;
    EXPECT_EQ(test::readFile(v.image), before);
}

// Beside the source tree; a git worktree one level further down finds it one level up.
std::string peerImageDir() {
    for (const char* up : {"/..", "/../.."}) {
        std::string dir = std::string(STAMPEL_SOURCE_DIR) + up + "/shared/peer-images/dosfstools";
        if (test::runProcess({"test", "-d", dir}).exitCode == 0) return dir;
    }
    return {};
}

// The byte offsets at which a file differs from the written copy of it. A write never makes a
// hole, so only the copy's data extents are compared: the gigabyte images are mostly holes.
std::vector<std::uint64_t> differingBytes(const std::string& original, const std::string& written) {
    std::vector<std::uint64_t> offsets;
    int a = ::open(original.c_str(), O_RDONLY);
    int b = ::open(written.c_str(), O_RDONLY);
    std::vector<std::uint8_t> x(1 << 16), y(1 << 16);
    for (off_t at = ::lseek(b, 0, SEEK_DATA); a >= 0 && at >= 0; at = ::lseek(b, at, SEEK_DATA)) {
        off_t end = ::lseek(b, at, SEEK_HOLE);
        for (; at < end;) {
            auto n = static_cast<std::size_t>(std::min<off_t>(end - at, static_cast<off_t>(y.size())));
            ssize_t got = ::pread(b, y.data(), n, at);
            if (got <= 0) break;
            std::fill(x.begin(), x.end(), 0);
            if (::pread(a, x.data(), static_cast<std::size_t>(got), at) < 0) break;
            for (ssize_t i = 0; i < got; ++i) {
                if (x[static_cast<std::size_t>(i)] != y[static_cast<std::size_t>(i)]) offsets.push_back(static_cast<std::uint64_t>(at + i));
            }
            at += got;
        }
    }
    if (a >= 0) ::close(a);
    if (b >= 0) ::close(b);
    return offsets;
}

// The FAT32 images of another FAT tool's test suite, up to a gigabyte each: every one is walked
// (or refused when its cluster count is too small for FAT32); afterwards only stamp bytes of
// short entries differ and fsck.fat finds what it found before.
TEST(InteropFat32Peers, WalkedAsTheFat16OnesAre) {
    std::string peers = peerImageDir();
    if (peers.empty()) GTEST_SKIP() << "no peer images";
    if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
    TempDir scratch;
    test::ProcessResult list = shellIn(peers, "ls *.xxd");
    std::istringstream names(list.out);
    int walked = 0;
    for (std::string name; std::getline(names, name);) {
        test::VolumeUnderTest v;
        v.image = scratch.file("peer.img");
        std::string original = scratch.file("original.img");
        ASSERT_EQ(shellIn(scratch.path(), "xxd -r " + shellQuote(peers + "/" + name) + " " + shellQuote(original) +
                                              " && cp --sparse=always " + shellQuote(original) + " " + shellQuote(v.image)).exitCode, 0);
        host::VolumeGeometry g;
        std::string reason;
        if (!host::decodeBootSector(test::readFilePrefix(original, 4096), g, reason) || !g.isFat32()) {
            if (reason.find("FAT32") == std::string::npos) continue;  // FAT12, FAT16 and others
        }
        SCOPED_TRACE(name);
        std::string before = test::fsckFindings(original);
        test::ProcessResult r = test::runOn(v, {"/s", "t=12:00", "C:\\*.*"});
        if (!g.isFat32()) {
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_NE(r.err.find("is too few for FAT32"), std::string::npos) << r.err;
            continue;
        }
        ++walked;
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::uint8_t> head = test::readFilePrefix(v.image, 64u << 20);
        for (std::uint64_t at : differingBytes(original, v.image)) {
            ASSERT_LT(at, head.size());
            ASSERT_GE(at % fat::entry::size, fat::entry::time) << "byte " << at;
            ASSERT_LT(at % fat::entry::size, fat::entry::date + 2) << "byte " << at;
            std::uint8_t attribute = head[at - at % fat::entry::size + fat::entry::attribute];
            ASSERT_NE(attribute & fat::entry::longNameMask, fat::entry::longNameMask) << "long-name entry, byte " << at;
        }
        std::string after = test::fsckFindings(v.image);
        // fsck.fat names the image in its findings.
        for (std::size_t at; (at = after.find("peer.img")) != std::string::npos;) after.replace(at, 8, "original.img");
        EXPECT_EQ(after, before);
    }
    EXPECT_GT(walked, 10);
}

}  // namespace
}  // namespace stampel
