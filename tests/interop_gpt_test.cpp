// GPT disks made by sgdisk (512-byte sectors) and fdisk (4096-byte sectors), their volumes by
// mkfs.fat and filled by mtools. Each case is one checked run of the real binary on the
// partition it should reach (only that partition's stamp bytes change, mdir reads them back,
// fsck.fat finds nothing), and the refusals leave the disk as it was.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/boot_images.h"
#include "support/interop_run.h"

namespace stampel {
namespace {

using test::GptDisk;
using test::TempDir;
using test::shellIn;
using test::shellQuote;
namespace gptType = test::gptType;

// The ESP after a FAT16 data partition, and an unformatted Linux partition last.
const GptDisk espSecond{512, 65536, {{gptType::basicData, 2048, 40960, 16, "DATA"},
                                     {gptType::esp, 43008, 8192, 12, "ESP"},
                                     {gptType::linuxData, 51200, 8192, 0, ""}}};
// An ESP without a volume: the first partition that holds one is taken.
const GptDisk emptyEsp{512, 32768, {{gptType::esp, 2048, 8192, 0, ""},
                                    {gptType::linuxData, 10240, 8192, 0, ""},
                                    {gptType::basicData, 18432, 8192, 12, "DATA"}}};
// 4096-byte logical sectors, the volumes with 4096-byte sectors too.
const GptDisk largeSectors{4096, 8192, {{gptType::basicData, 256, 1024, 12, "DATA"},
                                        {gptType::esp, 1280, 5120, 16, "ESP"}}};

// A FAT32 ESP, as image builders make them, after a FAT12 data partition.
const GptDisk fat32Esp{512, 81920, {{gptType::basicData, 2048, 8192, 12, "DATA"},
                                    {gptType::esp, 10240, 69632, 32, "ESP"}}};

using test::patchScript;

// The header's entry array LBA: read at the wrong place, every entry would be wrong.
std::string damagePrimaryHeader(const GptDisk& d, const std::string& image) {
    return patchScript(image, d.sectorBytes * 1 + 72, "\\007");
}
// The first entry's first LBA: read as it is, partition 1 would start elsewhere.
std::string damagePrimaryArray(const GptDisk& d, const std::string& image) {
    return patchScript(image, d.sectorBytes * 2 + 32 + 1, "\\077");
}
std::string damageBackupHeader(const GptDisk& d, const std::string& image) {
    return patchScript(image, d.sectorBytes * (d.sectors - 1) + 72, "\\007");
}
// A hybrid MBR: GPT partition 2 as MBR partition 1, the protective entry after it.
std::string hybridMbr(const GptDisk&, const std::string& image) { return "sgdisk -h 2 " + shellQuote(image) + " >/dev/null; "; }
std::string nothing(const GptDisk&, const std::string&) { return ""; }

struct GptCase {
    const char* name;
    const GptDisk* disk;
    std::string (*alter)(const GptDisk&, const std::string&);
    const char* suffix;
    std::size_t reached;  // index of the partition the run should change
};

void PrintTo(const GptCase& c, std::ostream* os) { *os << c.name; }

const GptCase gptCases[] = {
    {"EspChosenOverAnEarlierFatPartition", &espSecond, nothing, "", 1},
    {"FirstPartitionByNumber", &espSecond, nothing, "@1", 0},
    {"EspByNumber", &espSecond, nothing, "@2", 1},
    {"Fat32EspChosen", &fat32Esp, nothing, "", 1},
    {"FirstVolumeWhenTheEspHasNone", &emptyEsp, nothing, "", 2},
    {"LargeSectorsEspChosen", &largeSectors, nothing, "", 1},
    {"LargeSectorsByNumber", &largeSectors, nothing, "@1", 0},
    {"DamagedPrimaryHeaderBackupUsed", &espSecond, damagePrimaryHeader, "@1", 0},
    {"DamagedPrimaryArrayBackupUsed", &espSecond, damagePrimaryArray, "@1", 0},
    {"LargeSectorsDamagedPrimaryBackupUsed", &largeSectors, damagePrimaryHeader, "", 1},
    {"HybridMbrReadAsGpt", &espSecond, hybridMbr, "@1", 0},
};

class InteropGpt : public testing::TestWithParam<GptCase> {};

TEST_P(InteropGpt, ReachesItsPartition) {
    if (!test::gptToolsAvailable()) GTEST_SKIP() << "sgdisk, fdisk or the FAT tools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    const GptCase& c = GetParam();
    TempDir scratch;
    test::VolumeUnderTest v;
    v.image = scratch.file("disk.img");
    test::ProcessResult made =
        shellIn(scratch.path(), test::gptDiskScript(*c.disk, v.image) + c.alter(*c.disk, v.image));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const test::GptPart& p = c.disk->parts[c.reached];
    v.driveSuffix = c.suffix;
    v.offset = test::partOffset(*c.disk, p);
    v.length = test::partBytes(*c.disk, p);
    test::checkedRun(v, scratch);
}

INSTANTIATE_TEST_SUITE_P(Disks, InteropGpt, testing::ValuesIn(gptCases),
                         [](const testing::TestParamInfo<GptCase>& i) { return i.param.name; });

// Refused disks: exit code 1, the reason on standard error, no entry line, the disk as made.
struct GptRefusal {
    const char* name;
    std::string (*alter)(const GptDisk&, const std::string&);
    const char* suffix;
    std::string reason;  // after "stampel: C: IMAGE: "
};

void PrintTo(const GptRefusal& c, std::ostream* os) { *os << c.name; }

std::string bothHeadersDamaged(const GptDisk& d, const std::string& image) {
    return damagePrimaryHeader(d, image) + damageBackupHeader(d, image);
}
std::string damagedArrayAndBackup(const GptDisk& d, const std::string& image) {
    return damagePrimaryArray(d, image) + damageBackupHeader(d, image);
}
// The disk cut short in the ESP; its backup header goes with it.
std::string cutInTheEsp(const GptDisk&, const std::string& image) {
    return "truncate -s " + std::to_string(47104 * 512) + " " + shellQuote(image) + "; ";
}

const GptRefusal gptRefusals[] = {
    {"BothHeadersDamaged", bothHeadersDamaged, "",
     "GPT partition table: primary header (LBA 1): header CRC32 does not match; backup header "
     "(LBA 65535): header CRC32 does not match"},
    {"ArrayAndBackupDamagedNumbered", damagedArrayAndBackup, "@2",
     "GPT partition table: primary header (LBA 1): partition entry array CRC32 does not match; "
     "backup header (LBA 65535): header CRC32 does not match (so no partition 2)"},
    {"BackupCutOffPrimaryDamaged", [](const GptDisk& d, const std::string& image) {
         return damagePrimaryHeader(d, image) + cutInTheEsp(d, image); }, "",
     "GPT partition table: primary header (LBA 1): header CRC32 does not match; backup header "
     "(LBA 47103): no \"EFI PART\" signature"},
    {"PartitionPastTheEnd", cutInTheEsp, "@2",
     "partition 2 (EFI system partition): reaches past the end of the image (to LBA 51199, the image ends at LBA 47103)"},
    {"UnformattedPartition", nothing, "@3",
     "partition 3 (type 0FC63DAF-8483-4772-8E79-3D69D8477DE4): not a FAT12, FAT16 or FAT32 volume: no "
     "boot sector (no jump instruction, no 55AA signature)"},
    {"NoSuchEntry", nothing, "@4", "no partition 4 (the partition table holds partitions 1, 2 and 3)"},
};

class InteropGptRefusal : public testing::TestWithParam<GptRefusal> {};

TEST_P(InteropGptRefusal, NamesTheReason) {
    if (!test::gptToolsAvailable()) GTEST_SKIP() << "sgdisk, fdisk or the FAT tools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    const GptRefusal& c = GetParam();
    TempDir scratch;
    test::VolumeUnderTest v;
    v.image = scratch.file("disk.img");
    test::ProcessResult made = shellIn(scratch.path(), test::gptDiskScript(espSecond, v.image) + c.alter(espSecond, v.image));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    v.driveSuffix = c.suffix;
    test::expectRefused(v, c.reason);
}

INSTANTIATE_TEST_SUITE_P(Disks, InteropGptRefusal, testing::ValuesIn(gptRefusals),
                         [](const testing::TestParamInfo<GptRefusal>& i) { return i.param.name; });

// An ESP whose entry is damaged (past the end of the image, or ending before it starts) is
// not passed over for another partition by the default choice: the run is refused with the
// reason, and the FAT16 partition before it stays as it was. By number it is taken.
TEST(InteropGptDefault, DamagedEspIsNotPassedOver) {
    if (!test::gptToolsAvailable()) GTEST_SKIP() << "sgdisk, fdisk or the FAT tools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    TempDir scratch;
    test::VolumeUnderTest v;
    v.image = scratch.file("disk.img");
    test::ProcessResult made = shellIn(scratch.path(), test::gptDiskScript(espSecond, v.image) + cutInTheEsp(espSecond, v.image));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    test::expectRefused(v, "partition 2 (EFI system partition): reaches past the end of the image (to LBA 51199, "
                           "the image ends at LBA 47103); name the one to use with @N");
    v.image = scratch.file("reversed.img");
    ASSERT_EQ(shellIn(scratch.path(), test::gptDiskScript(espSecond, v.image)).exitCode, 0);
    test::moveGptEntry(v.image, 512, 1, 43008, 43000);  // the ESP ends before it starts
    test::expectRefused(v, "partition 2 (EFI system partition): ends at LBA 43000 before it starts at LBA 43008; "
                           "name the one to use with @N");
    v.driveSuffix = "@1";
    v.offset = test::partOffset(espSecond, espSecond.parts[0]);
    v.length = test::partBytes(espSecond, espSecond.parts[0]);
    test::checkedRun(v, scratch);
}

// Entries that overlap (no tool makes them; the entry is moved and the CRC-32s made to
// match, which sgdisk confirms): neither partition is opened, by number or by default.
TEST(InteropGptOverlap, BothPartitionsRefused) {
    if (!test::gptToolsAvailable()) GTEST_SKIP() << "sgdisk, fdisk or the FAT tools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    TempDir scratch;
    test::VolumeUnderTest v;
    v.image = scratch.file("disk.img");
    ASSERT_EQ(shellIn(scratch.path(), test::gptDiskScript(espSecond, v.image)).exitCode, 0);
    test::moveGptEntry(v.image, 512, 2, 40960, 49151);  // over the end of 1 and the start of 2
    test::ProcessResult verify = shellIn(scratch.path(), "sgdisk -v " + shellQuote(v.image));
    EXPECT_EQ(verify.out.find("CRC"), std::string::npos) << verify.out;
    EXPECT_NE(verify.out.find("overlap"), std::string::npos) << verify.out;
    const std::pair<const char*, std::string> refusals[] = {
        {"@1", "partition 1 (type EBD0A0A2-B9E5-4433-87C0-68B6B72699C7): overlaps partition 3"},
        {"@2", "partition 2 (EFI system partition): overlaps partition 3"},
        {"@3", "partition 3 (type 0FC63DAF-8483-4772-8E79-3D69D8477DE4): overlaps partition 1"},
        {"", "partition 2 (EFI system partition): overlaps partition 3; name the one to use with @N"},
    };
    for (const auto& [suffix, reason] : refusals) {
        SCOPED_TRACE(suffix);
        v.driveSuffix = suffix;
        test::expectRefused(v, reason);
    }
}

// stampel-ls opens the same partitions as stampel: the volume label it lists names them.
TEST(InteropGptListing, SamePartitionsAsStampel) {
    if (!test::gptToolsAvailable()) GTEST_SKIP() << "sgdisk, fdisk or the FAT tools missing";
    TempDir scratch;
    std::string image = scratch.file("disk.img");
    ASSERT_EQ(shellIn(scratch.path(), test::gptDiskScript(largeSectors, image)).exitCode, 0);
    for (const auto& [suffix, label] : {std::pair{"", "ESP"}, std::pair{"@1", "DATA"}, std::pair{"@2", "ESP"}}) {
        SCOPED_TRACE(suffix);
        test::ProcessResult r = test::runProcess({STAMPEL_LS_BINARY, image + suffix});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(std::string("<VOL>       ----  ") + label + "\n"), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace stampel
