#include <gtest/gtest.h>

#include "image/drive_table.h"

namespace stampel::host {
namespace {

using Where = DriveSpec::Where;

struct Accepted {
    const char* name;
    const char* value;
    char letter;
    const char* image;
    Where where;
    unsigned partition;
    std::uint64_t offset;
};

const Accepted acceptedCases[] = {
    {"plain", "C=disk.img", 'C', "disk.img", Where::automatic, 0, 0},
    {"lowerCaseLetter", "d=/tmp/x.img", 'D', "/tmp/x.img", Where::automatic, 0, 0},
    {"primaryPartition", "C=disk.img@1", 'C', "disk.img", Where::partition, 1, 0},
    {"logicalPartition", "E=disk.img@7", 'E', "disk.img", Where::partition, 7, 0},
    {"offsetBytes", "C=disk.img@@32256", 'C', "disk.img", Where::offset, 0, 32256},
    {"offsetZero", "C=disk.img@@0", 'C', "disk.img", Where::offset, 0, 0},
    {"offsetK", "C=disk.img@@64K", 'C', "disk.img", Where::offset, 0, 65536},
    {"offsetLowerM", "C=disk.img@@1m", 'C', "disk.img", Where::offset, 0, 1048576},
    {"offsetG", "C=disk.img@@2G", 'C', "disk.img", Where::offset, 0, 2147483648ull},
    {"offsetSectors", "C=disk.img@@63S", 'C', "disk.img", Where::offset, 0, 32256},
    {"atInImageName", "C=user@host.img", 'C', "user@host.img", Where::automatic, 0, 0},
    {"atInNameAndPartition", "C=a@b.img@2", 'C', "a@b.img", Where::partition, 2, 0},
    {"doubleAtInDirectory", "C=x@@y/disk.img@3", 'C', "x@@y/disk.img", Where::partition, 3, 0},
    {"lastSuffixOnly", "C=disk.img@2@@1K", 'C', "disk.img@2", Where::offset, 0, 1024},
    {"digitsAfterSlashBelongToPath", "C=dir@@1/disk.img", 'C', "dir@@1/disk.img", Where::automatic, 0, 0},
    {"blockDevice", "Z=/dev/sdb", 'Z', "/dev/sdb", Where::automatic, 0, 0},
};

class DriveOptionAccepted : public ::testing::TestWithParam<Accepted> {};

TEST_P(DriveOptionAccepted, Parses) {
    const Accepted& c = GetParam();
    char letter = '?';
    DriveSpec driveSpec;
    std::string error;
    ASSERT_TRUE(parseDriveOption(c.value, letter, driveSpec, error)) << error;
    EXPECT_EQ(letter, c.letter);
    EXPECT_EQ(driveSpec.image, c.image);
    EXPECT_EQ(driveSpec.where, c.where);
    EXPECT_EQ(driveSpec.partition, c.partition);
    EXPECT_EQ(driveSpec.offset, c.offset);
}

INSTANTIATE_TEST_SUITE_P(Table, DriveOptionAccepted, ::testing::ValuesIn(acceptedCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct Refused {
    const char* name;
    const char* value;
    const char* reasonPart;
};

const Refused refusedCases[] = {
    {"empty", "", "expected L=IMAGE"},
    {"noEquals", "Cdisk.img", "expected L=IMAGE"},
    {"twoLetters", "CD=disk.img", "expected L=IMAGE"},
    {"digitLetter", "1=disk.img", "expected L=IMAGE"},
    {"highByteLetter", "\xC3=disk.img", "expected L=IMAGE"},
    {"noImage", "C=", "no image"},
    {"onlySuffix", "C=@1", "no image"},
    {"partitionZero", "C=disk.img@0", "partition number 0"},
    {"partitionTooLarge", "C=disk.img@256", "partition number 256"},
    {"partitionMissing", "C=disk.img@", "no partition number"},
    {"offsetMissing", "C=disk.img@@", "no offset"},
    {"offsetBadSuffix", "C=disk.img@@12Q", "offset \"12Q\""},
    {"offsetHex", "C=disk.img@@0x200", "offset \"0x200\""},
    {"offsetTwoSuffixes", "C=disk.img@@1KK", "offset"},
    {"offsetOverflow", "C=disk.img@@99999999999999999999", "offset"},
    {"offsetSuffixOverflow", "C=disk.img@@18446744073709551615K", "offset"},
    {"partitionNegative", "C=x.img@-1", "partition number -1 (1 to 255"},
    {"partitionPlus", "C=x.img@+2", "partition number +2"},
    {"offsetNegative", "C=x.img@@-5", "offset \"-5\" has a sign"},
    {"offsetNegativeSectors", "C=x.img@@-63S", "offset \"-63S\" has a sign"},
};

class DriveOptionRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(DriveOptionRefused, GivesReason) {
    const Refused& c = GetParam();
    char letter = '?';
    DriveSpec driveSpec;
    driveSpec.image = "untouched";
    std::string error;
    EXPECT_FALSE(parseDriveOption(c.value, letter, driveSpec, error));
    EXPECT_NE(error.find(c.reasonPart), std::string::npos) << error;
    EXPECT_NE(error.find("--drive"), std::string::npos) << error;
    EXPECT_EQ(letter, '?');
    EXPECT_EQ(driveSpec.image, "untouched");
}

INSTANTIATE_TEST_SUITE_P(Table, DriveOptionRefused, ::testing::ValuesIn(refusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The image that --image names for an undo takes the same suffixes, without a drive letter.
TEST(ImageOption, TakesTheSuffixesOfDrive) {
    DriveSpec named;
    std::string error;
    ASSERT_TRUE(parseImageOption("--image", "moved.img@@63S", named, error)) << error;
    EXPECT_EQ(named.image, "moved.img");
    EXPECT_EQ(named.where, Where::offset);
    EXPECT_EQ(named.offset, 32256u);
    ASSERT_TRUE(parseImageOption("--image", "a=b.img", named, error)) << error;
    EXPECT_EQ(named.image, "a=b.img");
    EXPECT_EQ(named.where, Where::automatic);
    EXPECT_FALSE(parseImageOption("--image", "x.img@-1", named, error));
    EXPECT_EQ(error, "bad --image value \"x.img@-1\": partition number -1 (1 to 255: a partition, or a boot image of an ISO image)");
    EXPECT_FALSE(parseImageOption("--image", "@2", named, error));
    EXPECT_NE(error.find("no image named"), std::string::npos) << error;
}

}  // namespace
}  // namespace stampel::host
