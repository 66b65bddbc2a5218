#include "support/fixture_trees.h"

#include <string>

namespace stampel::test {

namespace {

int addFiles(FatImage& image, FatImage::DirId dir, const TreeShape& shape, int& serial) {
    for (int i = 0; i < shape.files; ++i) {
        std::string name = "F" + std::to_string(++serial) + ".TXT";
        if (shape.longNameEvery > 0 && i % shape.longNameEvery == shape.longNameEvery - 1) {
            image.addLongNamed(dir, "A file with a long name " + std::to_string(serial) + ".txt", name,
                               treeStamp());
        } else {
            image.addFile(dir, name, treeStamp());
        }
    }
    return shape.files;
}

int addLevel(FatImage& image, FatImage::DirId dir, int level, const TreeShape& shape, int& serial) {
    int added = addFiles(image, dir, shape, serial);
    if (level >= shape.depth) return added;
    for (int i = 0; i < shape.subdirectories; ++i) {
        std::string name = "D" + std::to_string(level + 1) + std::to_string(i);
        FatImage::DirId sub = image.addDirectory(dir, name, treeStamp(), shape.clustersPerDirectory);
        added += 3 + addLevel(image, sub, level + 1, shape, serial);
    }
    return added;
}

}  // namespace

Stamp treeStamp() { return packedStamp(1995, 6, 15, 8, 30, 20); }

int addTree(FatImage& image, const TreeShape& shape) {
    int serial = 0;
    return addLevel(image, FatImage::root, 0, shape, serial);
}

}  // namespace stampel::test
