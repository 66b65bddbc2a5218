// The host's directory reader over fixture images in memory: what each directory hands over,
// how reading ends (end marker, exhausted root, broken and looping chains, failed reads), and
// how many reads each way of reading takes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fat/directory_reader.h"
#include "support/memory_source.h"
#include "tools/fat_image.h"

namespace stampel::fat {
namespace {

using test::FatImage;
using Kind = DirectoryEnd::Kind;

using ImageSource = test::MemorySectorSource;

struct Read {
    std::vector<std::string> names;  // the first 11 bytes of every entry handed over
    DirectoryEnd end;
};

Read readAll(DirectoryReader& reader, std::uint32_t cluster, std::size_t stopAfter = 0) {
    Read r;
    r.end = reader.read(cluster, [&](std::span<const std::uint8_t> e) {
        r.names.emplace_back(e.begin(), e.begin() + entry::nameLength);
        return stopAfter == 0 || r.names.size() < stopAfter;
    });
    return r;
}

// A FAT16 volume of four sectors a cluster: a subdirectory of two clusters whose entries run
// into the second, with a deleted entry and a long name on the way.
struct Sample {
    FatImage image{test::smallFat16(512, 4)};
    FatImage::DirId sub;
    Sample() {
        auto stamp = test::packedStamp(2001, 2, 3, 4, 5, 6);
        image.addFile(FatImage::root, "ROOT.TXT", stamp);
        sub = image.addDirectory(FatImage::root, "SUB", stamp);
        image.addLongNamed(sub, "A long name.txt", "ALONGN~1.TXT", stamp);
        std::vector<std::uint8_t> deleted(entry::size, 0);
        std::copy_n("\xE5" "ONE    TXT", 11, deleted.begin());
        image.addRawEntry(sub, deleted);
        for (int i = 0; i < 70; ++i) image.addFile(sub, "F" + std::to_string(i) + ".TXT", stamp);
    }
    VolumeLayout layout() const { return image.layout(); }
};

TEST(DirectoryReader, HandsOverEveryEntryUpToTheEndMarker) {
    Sample s;
    ImageSource source(s.image.bytes(), 512);
    DirectoryReader reader(source, s.layout());
    Read root = readAll(reader, 0);
    EXPECT_EQ(root.names, (std::vector<std::string>{"ROOT    TXT", "SUB        "}));
    EXPECT_EQ(root.end.kind, Kind::endMarker);
    Read sub = readAll(reader, s.image.firstCluster(s.sub));
    // ".", "..", two long-name slots, the short entry, the deleted one, 70 files.
    ASSERT_EQ(sub.names.size(), 76u);
    EXPECT_EQ(sub.names[4], "ALONGN~1TXT");
    EXPECT_EQ(sub.names[5], "\xE5ONE    TXT");
    EXPECT_EQ(sub.names[75], "F69     TXT");
    EXPECT_EQ(sub.end.kind, Kind::endMarker);
    ASSERT_EQ(s.image.clusters(s.sub).size(), 2u);
}

TEST(DirectoryReader, HowADirectoryEnds) {
    struct Case {
        const char* name;
        void (*damage)(Sample& s);
        Kind kind;
        std::size_t entries;
    } cases[] = {
        {"a chain to its end-of-chain entry, no end marker", [](Sample& s) {
             // Fill the rest of the second cluster: 128 entries in two clusters of 64.
             for (int i = 70; i < 122; ++i) s.image.addFile(s.sub, "G" + std::to_string(i) + ".TXT", {});
         }, Kind::exhausted, 128},
        {"a chain broken by a free entry", [](Sample& s) {
             s.image.setFatEntry(s.image.clusters(s.sub)[0], 0);
         }, Kind::chainBroken, 64},
        {"a chain that loops back to its first cluster", [](Sample& s) {
             auto chain = s.image.clusters(s.sub);
             for (int i = 70; i < 122; ++i) s.image.addFile(s.sub, "G" + std::to_string(i) + ".TXT", {});
             s.image.setFatEntry(chain[1], chain[0]);
         }, Kind::chainLoops, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sample s;
        c.damage(s);
        ImageSource source(s.image.bytes(), 512);
        DirectoryReader reader(source, s.layout());
        Read sub = readAll(reader, s.image.firstCluster(s.sub));
        EXPECT_EQ(sub.end.kind, c.kind);
        EXPECT_EQ(sub.names.size(), c.entries);
        if (c.kind == Kind::chainBroken) {
            EXPECT_EQ(sub.end.at, 0u);
        } else if (c.kind == Kind::chainLoops) {
            EXPECT_EQ(sub.end.at, s.image.firstCluster(s.sub));
        }
    }
}

TEST(DirectoryReader, AFullRootAreaEndsAfterItsLastEntry) {
    FatImage image(test::floppy144());
    for (int i = 0; i < 224; ++i) image.addFile(FatImage::root, "R" + std::to_string(i) + ".TXT", {});
    ImageSource source(image.bytes(), 512);
    DirectoryReader reader(source, image.layout());
    Read root = readAll(reader, 0);
    EXPECT_EQ(root.names.size(), 224u);
    EXPECT_EQ(root.end.kind, Kind::exhausted);
    EXPECT_EQ(source.reads, 14);  // one a sector, and not one past the area
}

TEST(DirectoryReader, ReadsAClusterOrASectorAtATime) {
    Sample s;
    std::uint32_t first = s.image.firstCluster(s.sub);
    std::uint32_t badSector = s.image.firstSectorOfCluster(static_cast<std::uint16_t>(first)) + 2;
    for (auto reads : {DirectoryReader::Reads::byCluster, DirectoryReader::Reads::bySector}) {
        bool bySector = reads == DirectoryReader::Reads::bySector;
        SCOPED_TRACE(bySector ? "by sector" : "by cluster");
        ImageSource source(s.image.bytes(), 512);
        DirectoryReader reader(source, s.layout(), reads);
        std::string failure;
        ASSERT_TRUE(reader.loadFat(failure)) << failure;
        source.reads = 0;
        Read whole = readAll(reader, first);
        EXPECT_EQ(source.reads, bySector ? 5 : 2);  // the end marker stands in the fifth sector
        // Stopped in the first sector: a reader by sector never reaches the unreadable third one.
        source.failingSector = badSector;
        Read stopped = readAll(reader, first, 3);
        EXPECT_EQ(stopped.end.kind, bySector ? Kind::stopped : Kind::readFailed);
        Read failed = readAll(reader, first);
        EXPECT_EQ(failed.end.kind, Kind::readFailed);
        EXPECT_EQ(failed.end.at, first);
        EXPECT_EQ(failed.end.failure, "unreadable");
        EXPECT_EQ(failed.names.size(), bySector ? 32u : 0u);
    }
}

TEST(DirectoryReader, AFailedReadSaysWhere) {
    Sample s;
    ImageSource source(s.image.bytes(), 512);
    DirectoryReader reader(source, s.layout());
    source.failingSector = s.image.firstRootSector();
    Read root = readAll(reader, 0);
    EXPECT_EQ(root.end.kind, Kind::readFailed);
    EXPECT_EQ(root.end.at, s.image.firstRootSector());
    // The FAT unreadable: every chain fails, and the next one tries again.
    source.failingSector = s.layout().fatInUseSector();
    Read sub = readAll(reader, s.image.firstCluster(s.sub));
    EXPECT_EQ(sub.end.kind, Kind::fatUnreadable);
    EXPECT_TRUE(sub.end.failed());
    source.failingSector = 0xFFFFFFFF;
    EXPECT_EQ(readAll(reader, s.image.firstCluster(s.sub)).end.kind, Kind::endMarker);
}

}  // namespace
}  // namespace stampel::fat
