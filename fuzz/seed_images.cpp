#include "seed_images.h"

#include "tools/fat_image.h"
#include "support/fixture_trees.h"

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
    return seeds;
}

}  // namespace stampel::fuzz
