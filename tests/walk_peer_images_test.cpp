// The walk on the damaged FAT12 and FAT16 images of another FAT tool's test suite: it ends,
// changes nothing but the stamps of short entries, and leaves fsck.fat with the very findings
// it had before.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/boot_sector.h"
#include "support/walk_run.h"

namespace stampel {
namespace {

namespace fs = std::filesystem;

const fs::path peerDir = fs::path(STAMPEL_SOURCE_DIR) / ".." / "shared" / "peer-images" / "dosfstools";

std::pair<bool, std::string> shell(const std::string& command) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return {false, out};
    std::array<char, 4096> chunk{};
    std::size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), p)) > 0) out.append(chunk.data(), n);
    return {pclose(p) == 0, out};
}

std::vector<std::uint8_t> readBytes(const fs::path& path, std::size_t limit = SIZE_MAX) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(in.tellg()), limit);
    std::vector<std::uint8_t> bytes(size);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    return bytes;
}

// Offsets of differing bytes, found block by block so that large images compare quickly.
std::vector<std::size_t> differences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::vector<std::size_t> out;
    constexpr std::size_t block = 4096;
    for (std::size_t start = 0; start < a.size(); start += block) {
        std::size_t n = std::min(block, a.size() - start);
        if (std::memcmp(a.data() + start, b.data() + start, n) == 0) continue;
        for (std::size_t i = start; i < start + n; ++i) {
            if (a[i] != b[i]) out.push_back(i);
        }
    }
    return out;
}

// fsck.fat's findings without the lines that name the file.
std::string findings(const fs::path& image) {
    std::string text = shell("fsck.fat -n '" + image.string() + "'").second;
    std::string kept;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.find(image.filename().string()) == std::string::npos) kept += line + "\n";
        start = end + 1;
    }
    return kept;
}

TEST(WalkPeerImages, DamagedVolumesKeepTheirFindings) {
    if (!fs::exists(peerDir)) GTEST_SKIP() << "no peer images";
    if (!shell("command -v xxd && command -v fsck.fat").first) GTEST_SKIP() << "xxd or fsck.fat missing";
    char pattern[] = "/tmp/stampel-peer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path work = pattern;
    int walked = 0;
    for (const auto& dumpEntry : fs::directory_iterator(peerDir)) {
        const fs::path dump = dumpEntry.path();
        if (dump.extension() != ".xxd") continue;
        SCOPED_TRACE(dump.filename().string());
        const fs::path image = work / dump.stem();
        ASSERT_TRUE(shell("xxd -r '" + dump.string() + "' '" + image.string() + "'").first);
        host::VolumeGeometry geometry;
        std::string reason;
        if (!host::decodeBootSector(readBytes(image, 4096), geometry, reason)) {
            fs::remove(image);  // FAT32 and other volumes that are refused before any walk
            continue;
        }
        const std::string before = findings(image);
        const std::vector<std::uint8_t> original = readBytes(image);
        test::WalkRequest r;
        r.flags.recurse = 1;
        r.dateSpec = DateSpec{1999, 1, 2, 3, 4, 6};
        test::WalkOutcome o = test::runWalk(original, r);
        EXPECT_EQ(o.exitCode, 0) << o.con;
        for (std::size_t at : differences(original, o.image)) {
            ASSERT_GE(at % 32, 22u) << "byte " << at;
            ASSERT_LT(at % 32, 26u) << "byte " << at;
            ASSERT_NE(original[at - at % 32 + 11] & 0x0F, 0x0F) << "long-name entry, byte " << at;
        }
        {
            std::ofstream out(image, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(o.image.data()), static_cast<std::streamsize>(o.image.size()));
        }
        EXPECT_EQ(findings(image), before);
        fs::remove(image);
        ++walked;
    }
    fs::remove_all(work);
    EXPECT_GT(walked, 0);
}

}  // namespace
}  // namespace stampel
