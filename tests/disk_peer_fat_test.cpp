// Cluster chains of images made by mkfs.fat and mtools, followed through nextCluster.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/le.h"
#include "disk/drive_info.h"
#include "disk/fat.h"
#include "support/files.h"
#include "support/program_run.h"
#include "support/scripted_machine.h"

namespace stampel {
namespace {

bool run(const std::string& command) { return test::runCommand(command) == 0; }

void writeFile(const std::string& path, std::size_t size, char fill) {
    std::ofstream out(path, std::ios::binary);
    out << std::string(size, fill);
}

struct RootFile {
    std::uint16_t firstCluster = 0;
    std::uint32_t size = 0;
};

// The root entry with the 11-byte name, found through the boot sector's geometry.
RootFile findInRoot(const std::vector<std::uint8_t>& image, const std::string& name11) {
    std::span<const std::uint8_t> b(image);
    std::uint32_t bps = load16(b, 11);
    std::uint32_t root = (load16(b, 14) + load8(b, 16) * std::uint32_t{load16(b, 22)}) * bps;
    for (std::uint32_t i = 0; i < load16(b, 17); ++i) {
        std::size_t at = root + i * 32;
        if (std::string(image.begin() + static_cast<std::ptrdiff_t>(at),
                        image.begin() + static_cast<std::ptrdiff_t>(at + 11)) == name11) {
            return RootFile{load16(b, at + 26), load32(b, at + 28)};
        }
    }
    return RootFile{};
}

struct Chain {
    std::vector<std::uint16_t> clusters;
    std::uint32_t clusterBytes = 0;
    fat::FatType fatType = fat::FatType::fat16;
};

Chain follow(const std::vector<std::uint8_t>& image, std::uint16_t first, test::ScriptedMachine& m) {
    m.mapDrive('A', image);
    Chain chain;
    test::runBody(m, [&] {
        openDrive('A');
        chain.fatType = driveInfo().fatType;
        chain.clusterBytes = std::uint32_t{bytesPerSector()} * sectorsPerCluster();
        std::uint32_t c = first;
        do {
            chain.clusters.push_back(c);
        } while (nextCluster(c) && chain.clusters.size() < 70000);
    });
    return chain;
}

struct PeerVolume {
    const char* options;
    const char* kilobytes;
};

class PeerImageChains : public testing::TestWithParam<PeerVolume> {};

TEST_P(PeerImageChains, FragmentedFileChainIsFollowedWhole) {
    if (!run("command -v mkfs.fat") || !run("command -v mcopy")) GTEST_SKIP() << "mkfs.fat/mtools missing";
    test::TempDir scratch;
    std::string dir = scratch.path();
    std::string img = dir + "/vol.img";
    ASSERT_TRUE(run(std::string("mkfs.fat ") + GetParam().options + " -C " + img + " " + GetParam().kilobytes));
    // Small files first, one of them deleted, so that the big one is laid out around a hole.
    writeFile(dir + "/a", 3000, 'a');
    writeFile(dir + "/b", 5000, 'b');
    writeFile(dir + "/c", 900 * 1024, 'c');
    std::string m = "MTOOLS_SKIP_CHECK=1 mcopy -i " + img + " ";
    ASSERT_TRUE(run(m + dir + "/a ::A.BIN") && run(m + dir + "/b ::B.BIN"));
    ASSERT_TRUE(run("MTOOLS_SKIP_CHECK=1 mdel -i " + img + " ::A.BIN"));
    ASSERT_TRUE(run(m + dir + "/c ::C.BIN"));
    std::vector<std::uint8_t> image = test::readFile(img);

    RootFile file = findInRoot(image, "C       BIN");
    ASSERT_NE(file.firstCluster, 0);
    test::ScriptedMachine machine;
    Chain chain = follow(image, file.firstCluster, machine);
    ASSERT_GT(chain.clusterBytes, 0u);
    std::size_t expected = (file.size + chain.clusterBytes - 1) / chain.clusterBytes;
    EXPECT_EQ(chain.clusters.size(), expected);
    EXPECT_EQ(std::set<std::uint16_t>(chain.clusters.begin(), chain.clusters.end()).size(), expected);
    EXPECT_EQ(machine.con, "");  // the chain ends with the ordinary end-of-chain marker
    EXPECT_EQ(chain.fatType, std::string(GetParam().options).find("-F 12") != std::string::npos
                                 ? fat::FatType::fat12
                                 : fat::FatType::fat16);
    // Every lookup read the FAT once.
    EXPECT_EQ(machine.transfers.size(), expected);
}

INSTANTIATE_TEST_SUITE_P(MkfsFat, PeerImageChains,
                         testing::Values(PeerVolume{"-F 12 -S 512 -s 1", "1440"},
                                         PeerVolume{"-F 12 -S 1024 -s 1", "4000"},
                                         PeerVolume{"-F 16 -S 512 -s 1", "2400"},
                                         PeerVolume{"-F 16 -S 2048 -s 1", "10000"}));

}  // namespace
}  // namespace stampel
