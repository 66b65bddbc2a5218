// The damaged and reference images of another FAT tool's test suite: FAT12 and FAT16 ones open
// in the classic block, FAT32 ones in the extended block only (or are refused when their
// cluster count is too small for FAT32), and searches on them end.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "base/le.h"
#include "image/drive_table.h"
#include "machine/dpb.h"
#include "support/files.h"

namespace stampel::host {
namespace {

using test::shellQuote;

constexpr std::uint8_t driveC = 2;

// Beside the source tree; a git worktree one level further down finds it one level up.
std::string peerImageDir() {
    for (const char* up : {"/..", "/../.."}) {
        std::string dir = std::string(STAMPEL_SOURCE_DIR) + up + "/shared/peer-images/dosfstools";
        if (std::filesystem::is_directory(dir)) return dir;
    }
    return {};
}

// The FAT type as fsck.fat reads it (0 when it cannot tell).
int fsckFatBits(const std::string& image) {
    std::string out = test::commandOutput("fsck.fat -v -n " + shellQuote(image));
    std::smatch m;
    return std::regex_search(out, m, std::regex(R"((\d+) bit entries)")) ? std::stoi(m[1]) : 0;
}

// Every path that mtools lists, split into directories and the last name.
std::vector<std::vector<std::string>> listedPaths(const std::string& image) {
    std::istringstream in(test::commandOutput("MTOOLS_SKIP_CHECK=1 timeout 10 mdir -/ -b -i " +
                                              shellQuote(image) + " ::"));
    std::vector<std::vector<std::string>> paths;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("::/", 0) != 0) continue;
        std::vector<std::string> parts;
        std::istringstream p(line.substr(3));
        for (std::string part; std::getline(p, part, '/');) {
            if (!part.empty()) parts.push_back(part);
        }
        if (!parts.empty()) paths.push_back(parts);
    }
    return paths;
}

// Searches for every path that mtools lists, its directory's other names and a missing one.
void searchEverything(DriveTable& table, const std::string& image) {
    for (std::uint8_t mask : {0x00, 0x08, 0x10, 0x3F}) table.findFirst(driveC, {}, "*.*", mask);
    for (auto& path : listedPaths(image)) {
        std::string last = path.back();
        path.pop_back();
        table.findFirst(driveC, path, last, 0x3F);
        table.findFirst(driveC, path, "*.*", 0x3F);
        path.push_back(last);
        table.findFirst(driveC, path, "NOSUCH.*", 0x3F);
    }
}

TEST(PeerImages, EveryFatTypeOpensAndSearchesEnd) {
    std::string peerDir = peerImageDir();
    if (peerDir.empty()) GTEST_SKIP() << "no peer images";
    if (test::runCommand("(command -v xxd && command -v fsck.fat) >/dev/null") != 0) GTEST_SKIP() << "xxd or fsck.fat missing";
    test::TempDir dir;
    int fat32 = 0, opened = 0;
    for (const auto& entry : std::filesystem::directory_iterator(peerDir)) {
        if (entry.path().extension() != ".xxd") continue;
        std::string name = entry.path().stem().string();
        std::string image = dir.file(name + ".img");
        ASSERT_EQ(test::runCommand("xxd -r " + shellQuote(entry.path().string()) + " " + shellQuote(image)), 0);
        int bits = fsckFatBits(image);
        DriveTable table;
        table.setWritesExpected(false);
        table.map('C', DriveSpec{image, DriveSpec::Where::automatic, 0, 0});
        std::string refusal;
        const std::uint8_t* block = table.parameterBlock(driveC, 7, refusal);
        if (bits == 32) {
            EXPECT_EQ(block, nullptr) << name;
            std::array<std::uint8_t, extdpb::bufferSize> extended{};
            if (table.extendedParameterBlock(driveC, extended, refusal)) {
                ++fat32;
                std::span<const std::uint8_t> b = std::span(extended).subspan(extdpb::blockStart);
                EXPECT_GT(load32(b, extdpb::highestCluster), 65525u) << name;
                searchEverything(table, image);
            } else {
                EXPECT_NE(refusal.find("is too few for FAT32"), std::string::npos) << name << ": " << refusal;
            }
        } else if (bits == 12 || bits == 16) {
            ++opened;
            ASSERT_NE(block, nullptr) << name << ": " << refusal;
            EXPECT_EQ(block[0x0D] + 256 * block[0x0E] <= 4086 ? 12 : 16, bits) << name;
            searchEverything(table, image);
        }
        std::string failure;
        EXPECT_TRUE(table.closeAll(failure));
        std::filesystem::remove(image);
    }
    EXPECT_GT(fat32, 0);
    EXPECT_GT(opened, 0);
}

}  // namespace
}  // namespace stampel::host
