// A floppy made by mkfs.fat and mtools whose directory's chain was pointed into a file's data,
// or a file's chain into the directory (fsck.fat: "share clusters"), run through the real
// binary: the shared cluster's bytes stay, the walk says where it stopped, and fsck.fat finds
// what it found before.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/le.h"
#include "fat/entry.h"
#include "support/fsck.h"
#include "support/interop_run.h"
#include "support/walk_run.h"

namespace stampel {
namespace {

constexpr std::size_t sector = 512;
constexpr std::size_t rootStart = 19 * sector;  // 1.44 MB: 1 reserved sector, 2 FATs of 9
constexpr std::size_t firstDataSector = 33;

std::uint16_t clusterNamed(const std::vector<std::uint8_t>& img, const char* name) {
    for (std::size_t at = rootStart; at < firstDataSector * sector; at += fat::entry::size) {
        if (std::equal(name, name + 11, img.begin() + static_cast<std::ptrdiff_t>(at))) {
            return load16(img, at + fat::entry::firstCluster);
        }
    }
    ADD_FAILURE() << "no entry " << name;
    return 0;
}

// Both FAT copies: an even cluster holds the low 12 bits of the word at 3/2 of its number.
void setFat12(std::vector<std::uint8_t>& img, std::uint16_t cluster, std::uint16_t value) {
    for (std::size_t fat : {1 * sector, 10 * sector}) {
        std::size_t at = fat + cluster + cluster / 2;
        std::uint16_t word = load16(img, at);
        word = (cluster & 1) != 0 ? static_cast<std::uint16_t>((word & 0x000F) | (value << 4))
                                  : static_cast<std::uint16_t>((word & 0xF000) | value);
        store16(img, at, word);
    }
}

// Each case points one FAT entry (in both copies) of the mtools floppy elsewhere; the cluster
// both chains then reach stays as it was, and the preview reports what the writing run does.
TEST(InteropSharedClusters, AChainRunningIntoAnotherLeavesTheSharedClusterAsItWas) {
    if (!test::fatToolsAvailable()) GTEST_SKIP() << "mkfs.fat or mtools missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    test::TempDir scratch;
    std::string image = scratch.file("f.img");
    test::ProcessResult made = test::shellIn(
        scratch.path(), "export MTOOLS_SKIP_CHECK=1; mkfs.fat -C f.img 1440 >/dev/null && mmd -i f.img ::/DIR && "
                        "for i in $(seq 1 20); do echo $i > F$i.TXT; mcopy -i f.img F$i.TXT ::/DIR/; done && "
                        "head -c 1024 /dev/zero | tr '\\0' A > BLOB.BIN && mcopy -i f.img BLOB.BIN ::/");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::vector<std::uint8_t> original = test::readFile(image);
    const std::uint16_t dir = clusterNamed(original, "DIR        ");
    const std::uint16_t blob = clusterNamed(original, "BLOB    BIN");  // two clusters: blob, blob + 1
    struct Case {
        const char* name;
        std::uint16_t cluster, value;  // the FAT entry changed
        std::uint16_t shared;          // the cluster both chains reach
        const char* err;
    } cases[] = {
        {"a directory's chain into a file", dir, blob, blob,
         "\nNext cluster belongs to another chain - end of directory reached\n"},
        {"a file's chain into a directory's first cluster", static_cast<std::uint16_t>(blob + 1), dir, dir,
         "\nDirectory A:\\DIR shares its first cluster with another chain - not entered\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> img = original;
        setFat12(img, c.cluster, c.value);
        test::writeFile(image, img);
        test::FsckReport before = test::fsckReport(image);
        EXPECT_FALSE(before.clean);

        test::ProcessResult preview = test::runStampel({"--drive", "A=" + image, "--", "/s", "/n", "t=12:00", "A:\\*.*"});
        EXPECT_EQ(test::readFile(image), img);
        test::ProcessResult run = test::runStampel({"--drive", "A=" + image, "--", "/s", "t=12:00", "A:\\*.*"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(preview.err, run.err);
        // The same lines, but for the one that announces the preview.
        std::string listed = preview.out;
        const std::string announced = "Disabling writes (preview mode)\n";
        if (auto at = listed.find(announced); at != std::string::npos) listed.erase(at, announced.size());
        EXPECT_EQ(listed, run.out);
        std::vector<std::uint8_t> after = test::readFile(image);
        auto sharedAt = static_cast<std::ptrdiff_t>((firstDataSector + c.shared - 2) * sector);
        EXPECT_TRUE(std::equal(img.begin() + sharedAt, img.begin() + sharedAt + sector, after.begin() + sharedAt));
        EXPECT_TRUE(test::onlyStampBytesDiffer(img, after));
        EXPECT_NE(after, img);
        EXPECT_EQ(test::fsckReport(image), before);
    }
}

}  // namespace
}  // namespace stampel
