#pragma once
// Directory trees of a chosen shape on fixture images, for the fault, kill and fuzz tests:
// every level holds files (some with long names) and subdirectories, down to a chosen depth.

#include <cstdint>

#include "tools/fat_image.h"

namespace stampel::test {

struct TreeShape {
    int depth = 3;               // levels of subdirectories below the root
    int subdirectories = 2;      // in each directory above the deepest level
    int files = 6;               // in each directory, the root included
    int longNameEvery = 3;       // every n-th file has a long name (0: none)
    int clustersPerDirectory = 1;
};

// The stamp every entry of a tree starts with.
Stamp treeStamp();

// Builds the tree into image; returns the number of short entries it added ("." and ".."
// included). Directory names are D<level><index>, files F<n>.TXT.
int addTree(FatImage& image, const TreeShape& shape);

}  // namespace stampel::test
