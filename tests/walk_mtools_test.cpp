// The walk on images made by mkfs.fat and mtools (long names, so long-name entries are present;
// FAT12 and FAT16; 512, 2048 and 4096-byte sectors): afterwards only the stamp bytes of short
// entries differ, fsck.fat finds nothing to mend, and mtools shows the new stamps.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/le.h"
#include "fat/entry.h"
#include "image/boot_sector.h"
#include "support/files.h"
#include "support/walk_run.h"

namespace stampel {
namespace {


bool toolsPresent() {
    return test::toolPresent("mkfs.fat") && test::toolPresent("fsck.fat") && test::toolPresent("mmd") &&
           test::toolPresent("mcopy") && test::toolPresent("mdir");
}

struct Volume {
    const char* name;
    int fatBits;
    int sectorSize;
    int kilobytes;
};

// WORK with long-named files, a long-named subdirectory that spans several clusters, and a
// short-named file at the root; the volume label comes from mkfs.fat.
std::string buildScript(const Volume& v, const std::string& dir) {
    std::string img = "'" + dir + "/vol.img'";
    std::string s = "set -e; cd '" + dir + "'; export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0; ";
    s += "mkfs.fat -F " + std::to_string(v.fatBits) + " -S " + std::to_string(v.sectorSize) +
         " -s 1 -n MYVOL -C " + img + " " + std::to_string(v.kilobytes) + " >/dev/null; ";
    s += "echo data > f.txt; ";
    s += "mmd -i " + img + " ::/WORK '::/WORK/Sub Directory'; ";
    s += "mcopy -i " + img + " f.txt '::/WORK/A long file name.txt'; ";
    s += "mcopy -i " + img + " f.txt ::/WORK/NOTES.TXT; ";
    s += "mkdir many; for i in $(seq 1 40); do cp f.txt \"many/long name number $i.txt\"; done; ";
    s += "mcopy -i " + img + " many/* '::/WORK/Sub Directory/'; ";
    s += "mcopy -i " + img + " f.txt ::/SHORT.TXT; ";
    return s;
}

const Volume volumes[] = {
    {"FAT12, 512-byte sectors", 12, 512, 1440},
    {"FAT12, 2048-byte sectors", 12, 2048, 4096},
    {"FAT12, 4096-byte sectors", 12, 4096, 8192},
    {"FAT16, 512-byte sectors", 16, 512, 2200},
    {"FAT16, 2048-byte sectors", 16, 2048, 8400},
    {"FAT16, 4096-byte sectors", 16, 4096, 16800},
};

test::WalkRequest everythingIn1999(bool preview) {
    test::WalkRequest r;
    r.pattern = "*.*";
    r.flags.recurse = true;
    r.flags.writesEnabled = preview ? 0 : 1;
    r.dateSpec = DateSpec{1999, 1, 2, 3, 4, 6, {}};
    return r;
}

TEST(WalkMtools, OnlyStampBytesOfShortEntriesChange) {
    if (!toolsPresent()) GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools missing";
    for (const Volume& v : volumes) {
        SCOPED_TRACE(v.name);
        test::TempDir dir;
        auto built = test::shell(buildScript(v, dir.path()));
        ASSERT_TRUE(built.first) << built.second;
        const std::string img = dir.path() + "/vol.img";
        const std::vector<std::uint8_t> before = test::readFile(img);
        host::VolumeGeometry geometry;
        std::string reason;
        ASSERT_TRUE(host::decodeBootSector(before, geometry, reason)) << reason;
        ASSERT_EQ(geometry.fatType == fat::FatType::fat12, v.fatBits == 12);
        ASSERT_EQ(geometry.bytesPerSector, v.sectorSize);

        test::WalkOutcome preview = test::runWalk(before, everythingIn1999(true));
        EXPECT_EQ(preview.image, before);
        EXPECT_TRUE(test::writtenSectors(preview).empty());

        test::WalkOutcome o = test::runWalk(before, everythingIn1999(false));
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(o.con, "");
        EXPECT_EQ(o.out, preview.out);
        // The label, SHORT.TXT and WORK at the root; ".", "..", NOTES.TXT, the long-named file
        // and the subdirectory in WORK; ".", ".." and 40 files in the subdirectory.
        std::vector<std::string> lines = test::outputLines(o.out);
        EXPECT_EQ(lines.size(), 3u + 5u + 42u);
        std::size_t changedEntries = 0;
        std::size_t lastEntry = SIZE_MAX;
        for (std::size_t at : test::differingOffsets(before, o.image)) {
            std::size_t entry = at - at % fat::entry::size;
            ASSERT_GE(at % fat::entry::size, fat::entry::time) << "byte " << at;
            ASSERT_LT(at % fat::entry::size, fat::entry::date + 2) << "byte " << at;
            std::uint8_t attribute = before[entry + fat::entry::attribute];
            ASSERT_NE(attribute & fat::entry::longNameMask, fat::entry::longNameMask) << "long-name entry at " << entry;
            if (entry != lastEntry) ++changedEntries;
            lastEntry = entry;
            EXPECT_EQ(load16(o.image, entry + fat::entry::time), (3 << 11) | (4 << 5) | 3);
            EXPECT_EQ(load16(o.image, entry + fat::entry::date), (19 << 9) | (1 << 5) | 2);
        }
        EXPECT_EQ(changedEntries, lines.size());

        test::writeFile(img, o.image);
        auto fsck = test::shell("fsck.fat -n '" + img + "'");
        EXPECT_TRUE(fsck.first) << fsck.second;
        auto listing = test::shell("MTOOLS_SKIP_CHECK=1 mdir -/ -i '" + img + "' ::");
        EXPECT_TRUE(listing.first) << listing.second;
        std::size_t newStamps = 0;
        for (std::size_t p = listing.second.find("1999-01-02"); p != std::string::npos;
             p = listing.second.find("1999-01-02", p + 1)) {
            ++newStamps;
        }
        EXPECT_EQ(newStamps, lines.size() - 1) << listing.second;  // mdir does not list the label
    }
}

}  // namespace
}  // namespace stampel
