#include "fat/table.h"

#include "base/le.h"

namespace stampel::fat {

namespace {

std::size_t fat12Offset(std::uint32_t cluster) { return std::size_t{cluster} + cluster / 2; }
std::size_t fat16Offset(std::uint32_t cluster) { return std::size_t{cluster} * fat16EntryBytes; }
std::size_t fat32Offset(std::uint32_t cluster) { return std::size_t{cluster} * fat32EntryBytes; }

constexpr FatOps fat12Ops{fat12Markers, fat12Offset, 2, fat12EntryAt};
constexpr FatOps fat16Ops{fat16Markers, fat16Offset, fat16EntryBytes, fat16EntryAt};
constexpr FatOps fat32Ops{fat32Markers, fat32Offset, fat32EntryBytes, fat32EntryAt};

}  // namespace

const FatOps& fatOps(FatType type) {
    switch (type) {
        case FatType::fat12: return fat12Ops;
        case FatType::fat32: return fat32Ops;
        case FatType::fat16: break;
    }
    return fat16Ops;
}

}  // namespace stampel::fat
