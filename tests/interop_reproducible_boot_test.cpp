// A reproducible boot image, end to end as its user builds one: the same tree goes into two
// images made at two clock times (faketime), a GPT disk with an EFI system partition, an ISO
// image with its ESP as El Torito boot image, and a hybrid ISO with it as a GPT partition too.
// The image makers' own identifiers (GUIDs, volume serials, ISO dates) are pinned; only the
// stamps that mtools and mkfs.fat wrote tell the builds apart. One stampel run with
// SOURCE_DATE_EPOCH over every entry then makes the two images byte for byte the same with
// --all-stamps, and without it leaves them apart at the creation and access stamps. Each run
// changes nothing but stamp bytes, and fsck.fat and mdir read the ESP back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/boot_images.h"
#include "support/interop_run.h"

namespace stampel {
namespace {

using test::TempDir;
using test::shellIn;
using test::shellQuote;

const test::GptDisk uefiDisk{512, 32768, {{test::gptType::esp, 2048, 8192, 12, "ESP"},
                                          {test::gptType::linuxData, 10240, 8192, 0, ""}}};

struct Build {
    const char* name;
    std::string clocked;    // run at the faked clock time: makes the FAT volume and its tree
    std::string assembled;  // run after it, at the real time, with its dates pinned
};

const char* xorrisoPinned =
    "xorriso -as mkisofs -quiet -R --set_all_file_dates 2017071402400000 "
    "--modification-date=2017071402400000 --gpt_disk_guid volume_date_uuid";

std::vector<Build> builds() {
    auto espTree = [](const std::string& esp) {
        return "mkdir -p isoroot/boot; echo readme > isoroot/README.TXT; " + test::fatImageScript(esp, 12, 2048, "ESP");
    };
    return {
        {"GptDisk", test::gptDiskScript(uefiDisk, "boot.img"), ""},
        {"IsoEfiBootImage", espTree("isoroot/boot/efi.img"),
         std::string(xorrisoPinned) + " -o boot.img -e boot/efi.img -no-emul-boot isoroot 2>/dev/null"},
        // The ESP is appended only, not also a file of the ISO tree.
        {"HybridIsoGptPartition", espTree("efi.img"),
         std::string(xorrisoPinned) + " -o boot.img -append_partition 2 0xef efi.img "
                                      "-appended_part_as_gpt -e --interval:appended_partition_2:all:: "
                                      "-no-emul-boot isoroot 2>/dev/null"},
    };
}

// Makes the build in a directory of its own under scratch at the clock time given.
std::string make(const TempDir& scratch, const Build& b, const std::string& dir, const char* clock) {
    test::ProcessResult made = shellIn(scratch.path(), "mkdir " + dir + "; cd " + dir + "; faketime " + shellQuote(clock) +
                                                           " /bin/sh -ec " + shellQuote(b.clocked) + "; " + b.assembled);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return scratch.file(dir + "/boot.img");
}

// The ESP's place in the image: the GPT's first partition, or the El Torito boot image.
test::VolumeUnderTest espOf(const TempDir& scratch, const Build& b, const std::string& image) {
    test::VolumeUnderTest v;
    v.image = image;
    if (b.assembled.empty()) {
        v.offset = test::partOffset(uefiDisk, uefiDisk.parts[0]);
        v.length = test::partBytes(uefiDisk, uefiDisk.parts[0]);
    } else {
        v.offset = test::bootImageOffsets(scratch.path(), image).at(0);
        v.length = 2048 * 1024;
    }
    return v;
}

bool storyToolsAvailable() {
    return test::gptToolsAvailable() && test::xorrisoAvailable() &&
           test::runProcess({"/bin/sh", "-c", "command -v faketime"}).exitCode == 0;
}

TEST(ReproducibleBootImage, TwoBuildsOfOneTreeStampedAlike) {
    if (!storyToolsAvailable()) GTEST_SKIP() << "sgdisk, xorriso, faketime or the FAT tools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    for (const Build& b : builds()) {
        SCOPED_TRACE(b.name);
        TempDir scratch;
        const std::string first = make(scratch, b, "first", "2024-01-01 10:00:00");
        const std::string second = make(scratch, b, "second", "2025-06-07 11:12:13");
        const std::vector<std::uint8_t> firstBuilt = test::readFile(first);
        const std::vector<std::uint8_t> secondBuilt = test::readFile(second);
        ASSERT_NE(firstBuilt, secondBuilt);
        // The builds differ in the ESP's stamp bytes only, or stamping could not make them
        // the same.
        test::VolumeUnderTest esp = espOf(scratch, b, first);
        test::ImageDiff apart = test::compareImages(firstBuilt, secondBuilt, test::StampBytes::all);
        ASSERT_TRUE(apart.foreignBytes.empty()) << "byte " << apart.foreignBytes.front();
        ASSERT_GE(apart.changedSlots.front(), esp.offset);
        ASSERT_LT(apart.changedSlots.back(), esp.offset + esp.length);

        for (bool allStamps : {false, true}) {
            SCOPED_TRACE(allStamps ? "--all-stamps" : "write stamps only");
            test::StampBytes allowed = allStamps ? test::StampBytes::all : test::StampBytes::writeOnly;
            test::writeFile(first, firstBuilt);
            test::writeFile(second, secondBuilt);
            for (const std::string& image : {first, second}) {
                std::vector<std::string> args{STAMPEL_BINARY, "--drive", "C=" + image};
                if (allStamps) args.push_back("--all-stamps");
                args.insert(args.end(), {"--", "/s", "C:\\*.*"});
                test::ProcessResult r = test::runProcess(args, {"SOURCE_DATE_EPOCH=1600000000", "TZ=UTC"});
                ASSERT_EQ(r.exitCode, 0) << r.err;
                test::VolumeUnderTest esp = espOf(scratch, b, image);
                for (const std::string& p :
                     test::stampsNotReadBack(test::entryLines(r.out), test::mtoolsImage(esp), "2020-09-13 12:26")) {
                    ADD_FAILURE() << p;
                }
                test::expectFsckClean(esp, scratch);
                test::ImageDiff diff = test::compareImages(image == first ? firstBuilt : secondBuilt,
                                                           test::readFile(image), allowed);
                EXPECT_TRUE(diff.foreignBytes.empty()) << "byte " << diff.foreignBytes.front();
                ASSERT_FALSE(diff.changedSlots.empty());
                EXPECT_GE(diff.changedSlots.front(), esp.offset);
                EXPECT_LT(diff.changedSlots.back(), esp.offset + esp.length);
            }
            EXPECT_EQ(test::readFile(first) == test::readFile(second), allStamps);
        }
    }
}

}  // namespace
}  // namespace stampel
