// The walk on the damaged FAT12 and FAT16 images of another FAT tool's test suite: it ends,
// changes nothing but the stamps of short entries, and leaves fsck.fat with the very findings
// it had before.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fat/entry.h"
#include "image/boot_sector.h"
#include "support/files.h"
#include "support/fsck.h"
#include "support/walk_run.h"

namespace stampel {
namespace {


namespace fs = std::filesystem;

// Beside the source tree, or one level further up from a git worktree.
fs::path findPeerDir() {
    for (const char* up : {"..", "../.."}) {
        fs::path dir = fs::path(STAMPEL_SOURCE_DIR) / up / "shared" / "peer-images" / "dosfstools";
        if (fs::is_directory(dir)) return dir;
    }
    return {};
}
const fs::path peerDir = findPeerDir();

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

TEST(WalkPeerImages, DamagedVolumesKeepTheirFindings) {
    if (peerDir.empty()) GTEST_SKIP() << "no peer images";
    if (!test::shell("command -v xxd && command -v fsck.fat").first) GTEST_SKIP() << "xxd or fsck.fat missing";
    test::TempDir dir;
    const fs::path work = dir.path();
    int walked = 0;
    for (const auto& dumpEntry : fs::directory_iterator(peerDir)) {
        const fs::path dump = dumpEntry.path();
        if (dump.extension() != ".xxd") continue;
        SCOPED_TRACE(dump.filename().string());
        const fs::path image = work / dump.stem();
        ASSERT_TRUE(test::shell("xxd -r '" + dump.string() + "' '" + image.string() + "'").first);
        host::VolumeGeometry geometry;
        std::string reason;
        // Volumes refused before any walk; the FAT32 ones, of up to a gigabyte, are walked
        // through the binary on their files instead of in memory.
        if (!host::decodeBootSector(test::readFilePrefix(image.string(), 4096), geometry, reason) ||
            geometry.isFat32()) {
            fs::remove(image);
            continue;
        }
        const test::FsckReport before = test::fsckReport(image.string());
        const std::vector<std::uint8_t> original = test::readFile(image.string());
        test::WalkRequest r;
        r.flags.recurse = true;
        r.dateSpec = DateSpec{1999, 1, 2, 3, 4, 6, {}};
        test::WalkOutcome o = test::runWalk(original, r);
        EXPECT_EQ(o.exitCode, 0) << o.con;
        for (std::size_t at : differences(original, o.image)) {
            ASSERT_GE(at % fat::entry::size, fat::entry::time) << "byte " << at;
            ASSERT_LT(at % fat::entry::size, fat::entry::date + 2) << "byte " << at;
            std::uint8_t attribute = original[at - at % fat::entry::size + fat::entry::attribute];
            ASSERT_NE(attribute & fat::entry::longNameMask, fat::entry::longNameMask) << "long-name entry, byte " << at;
        }
        test::writeFile(image.string(), o.image);
        test::FsckReport after = test::fsckReport(image.string());
        EXPECT_EQ(after.clean, before.clean);
        EXPECT_EQ(after.text, before.text);
        fs::remove(image);
        ++walked;
    }
    EXPECT_GT(walked, 0);
}

}  // namespace
}  // namespace stampel
