#include "seed_images.h"

#include <algorithm>
#include <span>
#include <string>

#include "base/le.h"
#include "fat/boot_sector.h"
#include "fat/entry.h"
#include "fat/table.h"
#include "support/fixture_trees.h"
#include "tools/fat_image.h"

namespace stampel::fuzz {

namespace {

using test::FatGeometry;
using test::FatImage;

FatGeometry tinyGeometry(std::uint16_t bytesPerSector, std::uint8_t sectorsPerCluster,
                         std::uint32_t totalSectors, std::uint16_t rootEntries) {
    FatGeometry g;
    g.bytesPerSector = bytesPerSector;
    g.sectorsPerCluster = sectorsPerCluster;
    g.rootEntries = rootEntries;
    g.totalSectors = totalSectors;
    g.media = 0xF8;
    return g;
}

test::TreeShape shape(int depth, int subdirectories, int files, int longNameEvery = 2) {
    test::TreeShape s;
    s.depth = depth;
    s.subdirectories = subdirectories;
    s.files = files;
    s.longNameEvery = longNameEvery;
    return s;
}

FatImage treeOn(const FatGeometry& g, const test::TreeShape& s) {
    FatImage image(g);
    test::addTree(image, s);
    return image;
}

// A directory whose chain comes back to its own first cluster, one whose ".." names itself,
// one whose chain ends on a bad marker, and an entry whose first cluster is out of range.
FatImage damagedChains() {
    FatImage image(tinyGeometry(512, 1, 200, 32));
    auto loop = image.addDirectory(FatImage::root, "LOOP", test::treeStamp(), 2);
    image.addFile(loop, "INLOOP.TXT", test::treeStamp());
    image.setFatEntry(image.clusters(loop).back(), image.firstCluster(loop));
    auto self = image.addDirectory(FatImage::root, "SELF", test::treeStamp());
    image.addFile(self, "BACK", test::treeStamp(), 0x10, image.firstCluster(self));
    auto bad = image.addDirectory(FatImage::root, "BAD", test::treeStamp(), 2);
    image.setFatEntry(image.clusters(bad).front(), 0xFFF7);
    image.addFile(FatImage::root, "FAR", test::treeStamp(), 0x10, 0x0FF0);
    image.addFile(FatImage::root, "ZERO", test::treeStamp(), 0x10, 0);
    return image;
}

// Stamps that no clock gives: day 31 of February, day 0, month 15, hour 31.
FatImage damagedStamps() {
    FatImage image(tinyGeometry(512, 1, 128, 16));
    image.addFile(FatImage::root, "FEB31.TXT", test::packedStamp(1999, 2, 31, 10, 0, 0));
    image.addFile(FatImage::root, "DAY0.TXT", test::Stamp{0x0000, 0x2240});
    image.addFile(FatImage::root, "MONTH15.TXT", test::Stamp{0xFFFF, 0xFFFF});
    image.addFile(FatImage::root, "LABEL", test::treeStamp(), 0x08);
    return image;
}

// A FAT32 volume of the fewest clusters that FAT32 allows (65,525 of one 512-byte sector), with
// one FAT and no FSInfo or backup boot sector, so that its seed holds little more than the
// FAT's 256 KiB: a root directory of two clusters with files and a subdirectory SUB (cluster
// 4) holding one file.
class Fat32Seed {
public:
    static constexpr std::uint32_t reserved = 1;
    static constexpr std::uint32_t sectorsPerFat = 512;
    static constexpr std::uint32_t clusters = fat::smallestFat32ClusterCount;
    static constexpr std::uint32_t bytesPerSector = 512;

    Fat32Seed() : image(std::size_t{reserved + sectorsPerFat + clusters} * bytesPerSector, 0) {
        writeBootSector();
        setFatEntry(0, 0x0FFFFFF8);
        setFatEntry(1, 0x0FFFFFFF);
        setFatEntry(2, 3);  // the root: clusters 2 and 3
        setFatEntry(3, 0x0FFFFFFF);
        setFatEntry(4, 0x0FFFFFFF);  // SUB
        for (int i = 0; i < 20; ++i) addEntry(2, i, "FILE" + std::to_string(i) + ".TXT", 0x20, 0);
        addEntry(4, 0, ".", 0x10, 4);
        addEntry(4, 1, "..", 0x10, 0);
        addEntry(4, 2, "INNER.TXT", 0x20, 0);
        addEntry(2, 20, "SUB", 0x10, 4);
    }

    void setFatEntry(std::uint32_t cluster, std::uint32_t value) {
        store32(image, std::size_t{reserved} * bytesPerSector + std::size_t{cluster} * fat::fat32EntryBytes, value);
    }
    // The index-th entry of the directory whose chain starts at cluster 2 (the root: 16 entries
    // a cluster, then cluster 3) or of the one-cluster directory at cluster.
    std::size_t addEntry(std::uint32_t cluster, int index, const std::string& name, std::uint8_t attributes,
                         std::uint32_t firstCluster) {
        std::uint32_t perCluster = bytesPerSector / fat::entry::size;
        std::uint32_t at = cluster + static_cast<std::uint32_t>(index) / perCluster;
        std::size_t offset = (std::size_t{reserved + sectorsPerFat} + at - 2) * bytesPerSector +
                             (static_cast<std::uint32_t>(index) % perCluster) * fat::entry::size;
        std::span<std::uint8_t> e(image.data() + offset, fat::entry::size);
        std::string n = test::entryName(name);
        std::copy(n.begin(), n.end(), e.begin());
        store8(e, fat::entry::attribute, attributes);
        store16(e, fat::entry::firstClusterHigh, static_cast<std::uint16_t>(firstCluster >> 16));
        store16(e, fat::entry::firstCluster, static_cast<std::uint16_t>(firstCluster & 0xFFFF));
        test::Stamp s = test::treeStamp();
        store16(e, fat::entry::time, s.time);
        store16(e, fat::entry::date, s.date);
        return offset;
    }

    std::vector<std::uint8_t> image;

private:
    void writeBootSector() {
        namespace bpb = fat::bpb;
        std::span<std::uint8_t> b(image.data(), bytesPerSector);
        std::copy_n("\xEB\x58\x90" "STAMPEL ", 11, b.begin());
        store16(b, bpb::bytesPerSector, bytesPerSector);
        store8(b, bpb::sectorsPerCluster, 1);
        store16(b, bpb::reservedSectors, reserved);
        store8(b, bpb::fatCount, 1);
        store8(b, bpb::media, 0xF8);
        store32(b, bpb::totalSectors32, reserved + sectorsPerFat + clusters);
        store32(b, bpb::sectorsPerFat32, sectorsPerFat);
        store32(b, bpb::rootCluster, 2);
        store16(b, bpb::fsInfoSector, 0xFFFF);
        store16(b, bpb::backupBootSector, 0xFFFF);
        store16(b, bpb::signature, fat::bootSignature);
    }
};

// The FAT32 tree, and the same with its damage: the root chain loops back to its first
// cluster, SUB's end marker has its reserved top bits set (they are ignored), and an entry's
// first cluster has a high word that puts it past the volume.
std::vector<std::uint8_t> fat32Damaged() {
    Fat32Seed seed;
    seed.setFatEntry(3, 0x20000002);
    seed.setFatEntry(4, 0xFFFFFFFF);
    seed.addEntry(2, 21, "FAR", 0x10, 0x00010004);
    // The root's second cluster full, so that the walk reaches the loop.
    for (int i = 22; i < 32; ++i) seed.addEntry(2, i, "MORE" + std::to_string(i) + ".TXT", 0x20, 0);
    return seed.image;
}

}  // namespace

std::vector<std::uint8_t> treeImage() { return treeOn(tinyGeometry(512, 1, 200, 32), shape(3, 2, 3)).bytes(); }

std::vector<std::uint8_t> withoutTrailingZeros(std::vector<std::uint8_t> image, std::size_t sectorSize) {
    std::size_t end = image.size();
    while (end > 0 && image[end - 1] == 0) --end;
    end = (end + sectorSize - 1) / sectorSize * sectorSize;
    image.resize(std::max(end, sectorSize));
    return image;
}

std::vector<SeedImage> seedImages() {
    FatGeometry fat16 = tinyGeometry(512, 1, 4200, 32);
    fat16.fatCount = 1;
    std::vector<std::pair<std::string, FatImage>> volumes;
    volumes.emplace_back("fat12-tree", treeOn(tinyGeometry(512, 1, 200, 32), shape(3, 2, 3)));
    volumes.emplace_back("fat12-1024", treeOn(tinyGeometry(1024, 2, 128, 32), shape(2, 2, 6)));
    volumes.emplace_back("fat12-4096", treeOn(tinyGeometry(4096, 1, 48, 128), shape(1, 2, 4)));
    volumes.emplace_back("fat16-tree", treeOn(fat16, shape(2, 2, 4)));
    volumes.emplace_back("fat12-deep", treeOn(tinyGeometry(512, 1, 200, 16), shape(40, 1, 0, 0)));
    volumes.emplace_back("fat12-damaged-chains", damagedChains());
    volumes.emplace_back("fat12-damaged-stamps", damagedStamps());
    std::vector<SeedImage> seeds;
    for (auto& [name, image] : volumes) {
        seeds.push_back({name, withoutTrailingZeros(image.bytes(), image.geometry().bytesPerSector)});
    }
    seeds.push_back({"fat32-tree", withoutTrailingZeros(Fat32Seed().image, Fat32Seed::bytesPerSector)});
    seeds.push_back({"fat32-damaged", withoutTrailingZeros(fat32Damaged(), Fat32Seed::bytesPerSector)});
    return seeds;
}

}  // namespace stampel::fuzz
