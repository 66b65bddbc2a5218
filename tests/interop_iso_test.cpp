// ISO 9660 images made by xorriso with El Torito boot images made by mkfs.fat and filled by
// mtools: the EFI boot image found through the boot catalog, and in a hybrid image the
// partition that its MBR or GPT names. Each case is one checked run of the real binary,
// stamping the volume in place inside the ISO image.

#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>

#include "support/boot_images.h"
#include "support/interop_run.h"

namespace stampel {
namespace {

using test::TempDir;
using test::shellIn;
using test::shellQuote;

constexpr unsigned espKilobytes = 2048;
constexpr unsigned appendedKilobytes = 4096;

// The boot images and the tree the ISO images are made of: an EFI volume (label ELTORITO), a
// FAT16 volume to append as a partition (APPENDED), and images that hold no volume.
std::string partsScript() {
    return "mkdir -p isoroot/boot; echo readme > isoroot/README.TXT; " +
           test::fatImageScript("isoroot/boot/efi.img", 12, espKilobytes, "ELTORITO") +
           test::fatImageScript("appended.img", 16, appendedKilobytes, "APPENDED") +
           "head -c 2048 /dev/zero > isoroot/boot/bios.bin; head -c 65536 /dev/zero > isoroot/boot/blank.img; "
           "cp isoroot/boot/blank.img blank.img; head -c 432 /dev/zero > mbr.bin; ";
}

std::string xorrisoScript(const std::string& iso, const std::string& options) {
    return "xorriso -as mkisofs -quiet -R -o " + shellQuote(iso) + " " + options + " isoroot 2>/dev/null; ";
}

// An ISO image made by xorriso with options, in scratch.
std::string madeIso(const TempDir& scratch, const char* options) {
    std::string iso = scratch.file("boot.iso");
    test::ProcessResult made = shellIn(scratch.path(), partsScript() + xorrisoScript(iso, options));
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return iso;
}

const char* efiOnly = "-e boot/efi.img -no-emul-boot";
const char* biosThenEfi =
    "-b boot/bios.bin -no-emul-boot -eltorito-alt-boot -e boot/blank.img -no-emul-boot "
    "-eltorito-alt-boot -e boot/efi.img -no-emul-boot";
const char* hybridMbr = "-append_partition 2 0xef appended.img -e boot/efi.img -no-emul-boot -isohybrid-gpt-basdat";
const char* hybridGpt = "-append_partition 2 0xef appended.img -appended_part_as_gpt -e boot/efi.img -no-emul-boot";
// As distributions make them: an isohybrid MBR whose second entry points at the El Torito
// image inside the ISO 9660 file system.
const char* isohybrid = "-isohybrid-mbr mbr.bin -e boot/efi.img -no-emul-boot -isohybrid-gpt-basdat";
const char* hybridNoFat = "-append_partition 2 0x83 blank.img -e boot/efi.img -no-emul-boot -isohybrid-gpt-basdat";

// Where the run should land: a boot image by its catalog index, or a partition by number.
struct IsoCase {
    const char* name;
    const char* options;
    const char* suffix;
    int bootImage;  // 1-based, as xorriso lists them; 0: a partition instead
    int partition;
};

void PrintTo(const IsoCase& c, std::ostream* os) { *os << c.name; }

const IsoCase isoCases[] = {
    {"EfiImageFound", efiOnly, "", 1, 0},
    {"EfiImageByNumber", efiOnly, "@1", 1, 0},
    {"FirstEfiImageWithAVolume", biosThenEfi, "", 3, 0},
    {"ThirdImageByNumber", biosThenEfi, "@3", 3, 0},
    {"HybridMbrPartitionFirst", hybridMbr, "", 0, 2},
    {"HybridMbrByNumber", hybridMbr, "@2", 0, 2},
    {"HybridGptPartitionFirst", hybridGpt, "", 0, 2},
    {"HybridGptByNumber", hybridGpt, "@2", 0, 2},
    {"HybridWithoutFatPartitionEfiImage", hybridNoFat, "", 1, 0},
    {"IsohybridMbrPartitionInsideTheIso", isohybrid, "", 0, 2},
    {"IsohybridMbrByNumber", isohybrid, "@2", 0, 2},
};

// Start and length in bytes of partition number of the image, as sfdisk reads its table.
std::pair<std::uint64_t, std::uint64_t> partitionPlace(const TempDir& scratch, const std::string& image,
                                                       int number) {
    test::ProcessResult r = shellIn(scratch.path(), "sfdisk -d " + shellQuote(image));
    std::smatch m;
    std::regex line(std::to_string(number) + R"( : start= *(\d+), size= *(\d+))");
    if (r.exitCode != 0 || !std::regex_search(r.out, m, line)) {
        ADD_FAILURE() << "sfdisk lists no partition " << number << ":\n" << r.out << r.err;
        return {0, 0};
    }
    return {std::stoull(m[1]) * 512, std::stoull(m[2]) * 512};
}

class InteropIso : public testing::TestWithParam<IsoCase> {};

TEST_P(InteropIso, ReachesItsVolume) {
    if (!test::xorrisoAvailable()) GTEST_SKIP() << "xorriso or the FAT tools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    const IsoCase& c = GetParam();
    TempDir scratch;
    test::VolumeUnderTest v;
    v.image = madeIso(scratch, c.options);
    ASSERT_FALSE(HasFailure());
    if (c.bootImage != 0) {
        std::vector<std::uint64_t> offsets = test::bootImageOffsets(scratch.path(), v.image);
        ASSERT_GE(offsets.size(), static_cast<std::size_t>(c.bootImage));
        v.offset = offsets[static_cast<std::size_t>(c.bootImage) - 1];
        v.length = espKilobytes * 1024;
    } else {
        std::tie(v.offset, v.length) = partitionPlace(scratch, v.image, c.partition);
    }
    v.driveSuffix = c.suffix;
    test::checkedRun(v, scratch);
}

INSTANTIATE_TEST_SUITE_P(Images, InteropIso, testing::ValuesIn(isoCases),
                         [](const testing::TestParamInfo<IsoCase>& i) { return i.param.name; });

struct IsoRefusal {
    const char* name;
    const char* options;
    const char* suffix;
    std::string reason;  // after "stampel: C: IMAGE: "
};

void PrintTo(const IsoRefusal& c, std::ostream* os) { *os << c.name; }

const IsoRefusal isoRefusals[] = {
    {"NoSuchBootImage", efiOnly, "@2", "no boot image 2 in the El Torito boot catalog (it holds boot image 1)"},
    {"BiosImageByNumber", biosThenEfi, "@1",
     "boot image 1 (x86): not a FAT12, FAT16 or FAT32 volume: no boot sector (no jump instruction, no 55AA signature)"},
    {"NoBootRecord", "", "", "ISO 9660 image without an El Torito boot record"},
    {"NoBootRecordNumbered", "", "@1", "ISO 9660 image without an El Torito boot record (so no boot image 1)"},
    {"EfiImageWithoutVolume", "-e boot/blank.img -no-emul-boot", "",
     "no EFI boot image holds a FAT volume: boot image 1 (EFI): not a FAT12, FAT16 or FAT32 "
     "volume: no boot sector (no jump instruction, no 55AA signature)"},
    {"HybridPartitionByNumberWithoutVolume", hybridNoFat, "@2",
     "partition 2 (type 83h): not a FAT12, FAT16 or FAT32 volume: no boot sector (no jump instruction, no "
     "55AA signature)"},
};

class InteropIsoRefusal : public testing::TestWithParam<IsoRefusal> {};

TEST_P(InteropIsoRefusal, NamesTheReason) {
    if (!test::xorrisoAvailable()) GTEST_SKIP() << "xorriso or the FAT tools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    const IsoRefusal& c = GetParam();
    TempDir scratch;
    test::VolumeUnderTest v;
    v.image = madeIso(scratch, c.options);
    ASSERT_FALSE(HasFailure());
    v.driveSuffix = c.suffix;
    test::expectRefused(v, c.reason);
}

INSTANTIATE_TEST_SUITE_P(Images, InteropIsoRefusal, testing::ValuesIn(isoRefusals),
                         [](const testing::TestParamInfo<IsoRefusal>& i) { return i.param.name; });

// A damaged boot catalog is named, with the sector xorriso put it in.
TEST(InteropIsoCatalog, DamagedValidationEntryRefused) {
    if (!test::xorrisoAvailable()) GTEST_SKIP() << "xorriso or the FAT tools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    TempDir scratch;
    test::VolumeUnderTest v;
    v.image = madeIso(scratch, efiOnly);
    ASSERT_FALSE(HasFailure());
    std::uint64_t catalog = test::bootCatalogSector(scratch.path(), v.image);
    // A byte of the validation entry's ID string: only the checksum can tell.
    ASSERT_EQ(shellIn(scratch.path(), test::patchScript(v.image, catalog * 2048 + 4, "X")).exitCode, 0);
    test::expectRefused(v, "El Torito boot catalog (sector " + std::to_string(catalog) +
                         "): validation entry checksum does not add up");
}

// The catalog's sector count of an EFI image is often 0 or 1: the volume still reaches as far
// as its boot sector says, so every directory of the tree is stamped.
TEST(InteropIsoCatalog, SectorCountOfTheEntryIsNoBound) {
    if (!test::xorrisoAvailable()) GTEST_SKIP() << "xorriso or the FAT tools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    for (const char* count : {"\\000\\000", "\\001\\000"}) {
        SCOPED_TRACE(count);
        TempDir scratch;
        test::VolumeUnderTest v;
        v.image = madeIso(scratch, efiOnly);
        ASSERT_FALSE(HasFailure());
        // Bytes 6 and 7 of the default entry, the second entry of the catalog.
        std::uint64_t at = test::bootCatalogSector(scratch.path(), v.image) * 2048 + 32 + 6;
        ASSERT_EQ(shellIn(scratch.path(), test::patchScript(v.image, at, count)).exitCode, 0);
        v.offset = test::bootImageOffsets(scratch.path(), v.image).at(0);
        v.length = espKilobytes * 1024;
        test::checkedRun(v, scratch);
    }
}

// The default entry moved past the image's end is not passed over for the second EFI image:
// refused with the reason, the ISO image unchanged; by number the second is taken.
TEST(InteropIsoCatalog, DefaultEntryPastTheEndIsNotPassedOver) {
    if (!test::xorrisoAvailable()) GTEST_SKIP() << "xorriso or the FAT tools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    TempDir scratch;
    test::VolumeUnderTest v;
    v.image = madeIso(scratch, "-e boot/efi.img -no-emul-boot -eltorito-alt-boot -e boot/efi.img -no-emul-boot");
    ASSERT_FALSE(HasFailure());
    std::vector<std::uint64_t> offsets = test::bootImageOffsets(scratch.path(), v.image);
    ASSERT_EQ(offsets.size(), 2u);
    // The load RBA, bytes 8 to 11 of the default entry: 01000000h sectors of 2048 bytes.
    std::uint64_t at = test::bootCatalogSector(scratch.path(), v.image) * 2048 + 32 + 8;
    ASSERT_EQ(shellIn(scratch.path(), test::patchScript(v.image, at, "\\000\\000\\000\\001")).exitCode, 0);
    std::uint64_t size = test::readFile(v.image).size();
    test::expectRefused(v, "boot image 1 (EFI): lies past the end of the image (at byte 34359738368, the image holds " +
                           std::to_string(size) + "); name the one to use with @N");
    v.driveSuffix = "@2";
    v.offset = offsets[1];
    v.length = espKilobytes * 1024;
    test::checkedRun(v, scratch);
}

// stampel-ls opens the same volumes as stampel: the volume label it lists names them.
TEST(InteropIsoListing, SameVolumesAsStampel) {
    if (!test::xorrisoAvailable()) GTEST_SKIP() << "xorriso or the FAT tools missing";
    TempDir scratch;
    std::string iso = madeIso(scratch, hybridGpt);
    std::string plain = scratch.file("plain.iso");
    ASSERT_EQ(shellIn(scratch.path(), xorrisoScript(plain, biosThenEfi)).exitCode, 0);
    const std::pair<std::string, const char*> cases[] = {
        {iso, "APPENDED"}, {iso + "@2", "APPENDED"}, {plain, "ELTORITO"}, {plain + "@3", "ELTORITO"}};
    for (const auto& [target, label] : cases) {
        SCOPED_TRACE(target);
        test::ProcessResult r = test::runProcess({STAMPEL_LS_BINARY, target});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(std::string("<VOL>       ----  ") + label + "\n"), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace stampel
