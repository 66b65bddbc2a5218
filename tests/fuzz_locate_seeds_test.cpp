// The committed seeds of the volume-locating fuzz target lead where they were made to: each
// disk's volume is found with the default choice and with "@N", and partitions or boot images
// without a volume are refused for what they are. A seed that stopped reaching its table
// would leave the fuzzer to find the GPT and the boot catalog on its own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/drive_table.h"
#include "support/files.h"
#include "support/image_open.h"

namespace stampel::host {
namespace {

struct SeedCase {
    const char* seed;     // file in fuzz/corpus/locate (its first byte is the target's number)
    unsigned choice;      // 0: the default choice, else "@N"
    const char* outcome;  // "at BYTE", or the refusal
};

const SeedCase seedCases[] = {
    {"gpt-512", 0, "at 2048"},
    {"gpt-512", 1, "partition 1 (type EBD0A0A2-B9E5-4433-87C0-68B6B72699C7): not a FAT12, FAT16 or FAT32 volume: "
                   "no boot sector (no jump instruction, no 55AA signature)"},
    {"gpt-512", 2, "at 2048"},
    {"gpt-4096", 0, "at 16384"},
    {"gpt-4096", 2, "at 16384"},
    {"gpt-backup", 0, "at 2048"},
    {"gpt-hybrid-mbr", 0, "at 2048"},
    {"gpt-hybrid-mbr", 2, "at 2048"},
    {"mbr-logical", 0, "at 512"},
    {"mbr-logical", 5, "at 5120"},
    {"mbr-logical", 6, "at 9728"},
    {"iso-el-torito", 0, "at 40960"},
    {"iso-el-torito", 1, "boot image 1 (x86): not a FAT12, FAT16 or FAT32 volume: no boot sector (no jump instruction, "
                         "no 55AA signature)"},
    {"iso-el-torito", 2, "at 40960"},
    {"iso-hybrid", 0, "at 40960"},
    {"iso-hybrid", 2, "at 40960"},
};

std::string located(const std::string& path, unsigned choice) {
    DriveSpec mapping;
    if (choice != 0) {
        mapping.where = DriveSpec::Where::partition;
        mapping.partition = choice;
    }
    return test::locatedVolume(path, mapping);
}

TEST(FuzzLocateSeeds, EachSeedLeadsToItsVolume) {
    test::TempDir dir;
    for (const SeedCase& c : seedCases) {
        SCOPED_TRACE(std::string(c.seed) + " @" + std::to_string(c.choice));
        std::vector<std::uint8_t> seed =
            test::readFile(std::string(STAMPEL_SOURCE_DIR) + "/fuzz/corpus/locate/" + c.seed);
        ASSERT_FALSE(seed.empty());
        std::string image = dir.file(c.seed);
        test::writeFile(image, std::vector<std::uint8_t>(seed.begin() + 1, seed.end()));
        EXPECT_EQ(located(image, c.choice), c.outcome);
    }
}

}  // namespace
}  // namespace stampel::host
