/*
 * Builds small FAT12 and FAT16 volumes in memory for tests, as one block of bytes with a boot
 * sector, file allocation tables, a root directory and data clusters. The constructor fixes the
 * size and layout first, since later offsets are computed from them. Beside the bytes it keeps
 * each directory's cluster chain and entry count, so an added entry goes to the next place and a
 * full subdirectory grows by a cluster. Entries therefore lie on disk in the order of the calls.
 * Offsets handed out stay valid because the image never changes size.
 */
#include "tools/fat_image.h"

#include <algorithm>
#include <fstream>
#include <span>
#include <stdexcept>

#include "base/le.h"
#include "fat/boot_sector.h"
#include "fat/entry.h"
#include "fat/long_name.h"
#include "fat/stamp.h"
#include "fat/table.h"

namespace stampel::test {

namespace {

constexpr std::size_t entrySize = fat::entry::size;

// Cluster numbers start at 2, so the highest one is the count plus 1: 2847 clusters run from 2 to
// 2848.
bool hasFat12(std::uint32_t clusterCount) {
    return fat::fatTypeFor(clusterCount + 1) == fat::FatType::fat12;
}

// The root directory is rounded up to whole sectors. With 2880 sectors of 512 bytes, 1 reserved, 2
// tables of 9 and 224 root entries (14 sectors), data starts at 33 and 2847 one-sector clusters
// remain.
std::uint32_t clustersFor(const FatGeometry& g, std::uint16_t spf) {
    std::uint32_t rootSectors = (std::uint32_t{g.rootEntries} * entrySize + g.bytesPerSector - 1) / g.bytesPerSector;
    std::uint32_t dataStart = g.reservedSectors + std::uint32_t{g.fatCount} * spf + rootSectors;
    // Without this the unsigned subtraction below would wrap round to a huge count.
    if (dataStart >= g.totalSectors) return 0;
    return (g.totalSectors - dataStart) / g.sectorsPerCluster;
}

// Table size and cluster count depend on each other: a larger table leaves fewer clusters to
// describe. So sizes are tried upwards until one holds its own count. An entry takes 1.5 bytes in
// FAT12 and 2 in FAT16, and 2 entries are added for the unused numbers 0 and 1. In the 2880-sector
// example, 8 sectors (4096 bytes) fall short of the 4276 needed, while 9 (4608) cover 4273.
std::uint16_t smallestFatSize(const FatGeometry& g) {
    for (std::uint16_t spf = 1; spf < 0xFFFF; ++spf) {
        std::uint32_t count = clustersFor(g, spf);
        std::uint64_t need = hasFat12(count) ? (std::uint64_t{count} + 2) * 3 / 2 : (std::uint64_t{count} + 2) * 2;
        if (std::uint64_t{spf} * g.bytesPerSector >= need) return spf;
    }
    throw std::runtime_error("no FAT size fits");
}

}  // namespace

FatGeometry floppy144() { return FatGeometry{}; }

FatGeometry smallFat16(std::uint16_t bytesPerSector, std::uint8_t sectorsPerCluster) {
    FatGeometry g;
    g.bytesPerSector = bytesPerSector;
    g.sectorsPerCluster = sectorsPerCluster;
    g.rootEntries = 512;
    g.media = 0xF8;
    // Enough clusters to be FAT16 (more than 4085), few enough to stay small.
    g.totalSectors = 5000u * sectorsPerCluster + 64;
    return g;
}

Stamp packedStamp(int year, int month, int day, int hour, int minute, int second) {
    Stamp s;
    s.date = fat::packDate(static_cast<unsigned>(year), static_cast<unsigned>(month),
                           static_cast<unsigned>(day));
    s.time = fat::packTime(static_cast<unsigned>(hour), static_cast<unsigned>(minute),
                           static_cast<unsigned>(second));
    return s;
}

// Gives the 11 bytes of a directory entry: 8 for the name and 3 for the extension, padded with
// spaces and cut if longer. Letters keep their case, so callers must pass upper case where the
// disk should have it.
std::string entryName(std::string_view dotted) {
    // Must come before the search for a dot, which would split these two names into an empty name
    // and an extension.
    if (dotted == "." || dotted == "..") {
        std::string n(dotted);
        n.resize(11, ' ');
        return n;
    }
    auto dot = dotted.find('.');
    // A name without a dot may run on into the extension bytes, which lets a volume label use all
    // 11.
    if (dot == std::string_view::npos) {
        std::string n(dotted.substr(0, 11));
        n.resize(11, ' ');
        return n;
    }
    std::string name(dotted.substr(0, std::min<std::size_t>(dot, 8)));
    name.resize(8, ' ');
    std::string ext(dotted.substr(dot + 1, 3));
    ext.resize(3, ' ');
    return name + ext;
}

FatImage::FatImage(FatGeometry geometry) : geo(geometry) {
    // Zero asks for the smallest table that fits. This has to be settled before the boot sector is
    // written, as both the header and the FAT type depend on it.
    if (geo.sectorsPerFat == 0) geo.sectorsPerFat = smallestFatSize(geo);
    image.assign(std::size_t{geo.totalSectors} * geo.bytesPerSector, 0);
    writeBootSector();
    // The root takes index 0 with an empty chain, because its sectors lie outside the clusters.
    // Subdirectories get ids from 1 upwards.
    dirs.push_back(Dir{});
    // Media descriptor and end-of-chain in entries 0 and 1.
    setFatEntry(0, static_cast<std::uint16_t>(0xFF00 | geo.media));
    setFatEntry(1, 0xFFFF);
}

void FatImage::writeBootSector() {
    std::span<std::uint8_t> s(image.data(), geo.bytesPerSector);
    using namespace fat::bpb;
    store8(s, jump, fat::shortJump);
    store8(s, 1, 0x3C);
    store8(s, 2, 0x90);
    std::copy_n("STAMPEL ", 8, s.begin() + 3);
    store16(s, bytesPerSector, geo.bytesPerSector);
    store8(s, sectorsPerCluster, geo.sectorsPerCluster);
    store16(s, reservedSectors, geo.reservedSectors);
    store8(s, fatCount, geo.fatCount);
    store16(s, rootEntries, geo.rootEntries);
    // Only one of the two total fields is filled. The other stays zero from the constructor's
    // fill, which tells a reader which one counts: 2880 goes into the 16-bit field, 70000 into the
    // 32-bit one.
    if (geo.totalSectors <= 0xFFFF) {
        store16(s, totalSectors16, static_cast<std::uint16_t>(geo.totalSectors));
    } else {
        store32(s, totalSectors32, geo.totalSectors);
    }
    store8(s, media, geo.media);
    store16(s, sectorsPerFat, geo.sectorsPerFat);
    store16(s, sectorsPerTrack, 18);
    store16(s, heads, 2);
    store8(s, extendedSignature, extendedSignatureValue);
    // A fixed number, so that two images built by the same calls are equal byte for byte.
    store32(s, volumeId, 0x12345678);
    std::copy_n("NO NAME    ", 11, s.begin() + volumeLabel);
    std::copy_n(fat12() ? "FAT12   " : "FAT16   ", 8, s.begin() + fileSystemType);
    store16(s, signature, fat::bootSignature);
}

std::uint32_t FatImage::firstRootSector() const {
    return geo.reservedSectors + std::uint32_t{geo.fatCount} * geo.sectorsPerFat;
}
std::uint32_t FatImage::rootSectorCount() const {
    return (std::uint32_t{geo.rootEntries} * entrySize + geo.bytesPerSector - 1) / geo.bytesPerSector;
}
std::uint32_t FatImage::firstDataSector() const { return firstRootSector() + rootSectorCount(); }
std::uint32_t FatImage::clusterCount() const { return clustersFor(geo, geo.sectorsPerFat); }
bool FatImage::fat12() const { return hasFat12(clusterCount()); }

// Computed from the geometry and not read back from the boot sector bytes, so it can serve as an
// independent reference for code that parses them.
fat::VolumeLayout FatImage::layout() const {
    fat::VolumeLayout l;
    l.type = fat12() ? fat::FatType::fat12 : fat::FatType::fat16;
    l.bytesPerSector = geo.bytesPerSector;
    l.sectorsPerCluster = geo.sectorsPerCluster;
    l.firstFatSector = geo.reservedSectors;
    l.sectorsPerFat = geo.sectorsPerFat;
    l.firstRootSector = firstRootSector();
    l.rootEntries = geo.rootEntries;
    l.firstDataSector = firstDataSector();
    l.highestCluster = highestCluster();
    return l;
}

// Writes to every copy of the table, so the copies stay equal.
void FatImage::setFatEntry(std::uint16_t cluster, std::uint16_t value) {
    for (int copy = 0; copy < geo.fatCount; ++copy) {
        std::size_t base = (geo.reservedSectors + std::size_t(copy) * geo.sectorsPerFat) * geo.bytesPerSector;
        std::span<std::uint8_t> fat(image.data() + base, std::size_t{geo.sectorsPerFat} * geo.bytesPerSector);
        if (fat12()) {
            // Two FAT12 entries share three bytes, so the word is read, changed in 12 of its bits
            // and stored again. Clusters 2 and 3 start at bytes 3 and 4. The even one takes the
            // low 12 bits, the odd one the high 12, and the remaining 4 bits belong to the
            // neighbour and must survive.
            std::size_t off = std::size_t{cluster} * 3 / 2;
            std::uint16_t word = load16(fat, off);
            std::uint16_t v = value & 0x0FFF;
            word = (cluster & 1) ? static_cast<std::uint16_t>((word & 0x000F) | (v << 4))
                                 : static_cast<std::uint16_t>((word & 0xF000) | v);
            store16(fat, off, word);
        } else {
            store16(fat, std::size_t{cluster} * 2, value);
        }
    }
}

// Reads the first copy only, which is enough because setFatEntry keeps the copies equal.
std::uint16_t FatImage::fatEntry(std::uint16_t cluster) const {
    std::size_t base = std::size_t{geo.reservedSectors} * geo.bytesPerSector;
    std::span<const std::uint8_t> table(image.data() + base, std::size_t{geo.sectorsPerFat} * geo.bytesPerSector);
    fat::FatType type = fat12() ? fat::FatType::fat12 : fat::FatType::fat16;
    return static_cast<std::uint16_t>(fat::entryOf(fat::fatOps(type), table, cluster));
}

// Hands out clusters in rising order and passes over those already marked in the table. The new
// cluster is marked as the end of a chain, and linking it to an earlier cluster is left to the
// caller.
std::uint16_t FatImage::allocateCluster() {
    while (nextFree <= highestCluster() && fatEntry(nextFree) != 0) ++nextFree;
    if (nextFree > highestCluster()) throw std::runtime_error("fixture image is full");
    std::uint16_t c = nextFree++;
    setFatEntry(c, 0xFFFF);
    std::size_t start = std::size_t{firstSectorOfCluster(c)} * geo.bytesPerSector;
    // A zero first byte ends a FAT directory, so the unused entries of a new directory cluster
    // must read as zero.
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(start),
                std::size_t{geo.sectorsPerCluster} * geo.bytesPerSector, std::uint8_t{0});
    return c;
}

// Turns an entry's index into a byte offset and lets a subdirectory grow on the way. With 16
// entries per cluster, index 35 is entry 3 of the third cluster in the chain. The root has a fixed
// size and throws when full.
std::size_t FatImage::entryOffset(DirId dir, std::size_t index) {
    std::size_t perSector = geo.bytesPerSector / entrySize;
    if (dir == root) {
        if (index >= geo.rootEntries) throw std::runtime_error("fixture root directory is full");
        return std::size_t{firstRootSector()} * geo.bytesPerSector + index * entrySize;
    }
    std::size_t perCluster = perSector * geo.sectorsPerCluster;
    Dir& d = dirs.at(static_cast<std::size_t>(dir));
    while (index / perCluster >= d.clusterChain.size()) {
        std::uint16_t c = allocateCluster();
        // The link has to be set before the push, while back() is still the old end of the chain.
        setFatEntry(d.clusterChain.back(), c);
        d.clusterChain.push_back(c);
    }
    std::uint16_t cluster = d.clusterChain[index / perCluster];
    return std::size_t{firstSectorOfCluster(cluster)} * geo.bytesPerSector + (index % perCluster) * entrySize;
}

std::size_t FatImage::appendEntry(DirId dir) {
    Dir& d = dirs.at(static_cast<std::size_t>(dir));
    std::size_t index = d.entries;
    std::size_t off = entryOffset(dir, index);
    // The count goes up only after entryOffset has succeeded, so a directory reported as full
    // keeps its true count.
    dirs.at(static_cast<std::size_t>(dir)).entries = index + 1;
    return off;
}

std::size_t FatImage::addRawEntry(DirId dir, const std::vector<std::uint8_t>& entry32) {
    // Checked before a place is taken, so a wrong size leaves the directory unchanged.
    if (entry32.size() != entrySize) throw std::runtime_error("an entry is 32 bytes");
    std::size_t off = appendEntry(dir);
    std::copy(entry32.begin(), entry32.end(), image.begin() + static_cast<std::ptrdiff_t>(off));
    return off;
}

std::size_t FatImage::addFile(DirId dir, std::string_view name, Stamp stamp,
                              std::uint8_t attributes, std::uint16_t firstCluster,
                              std::uint32_t size) {
    std::vector<std::uint8_t> e(entrySize, 0);
    // A name already in the 11-byte form, as addLongNamed passes for ALONGF~1.TXT, is used as it
    // is.
    std::string n = name.size() == 11 && name.find('.') == std::string_view::npos ? std::string(name)
                                                                                  : entryName(name);
    std::copy(n.begin(), n.end(), e.begin());
    std::span<std::uint8_t> s(e);
    store8(s, fat::entry::attribute, attributes);
    store16(s, fat::entry::time, stamp.time);
    store16(s, fat::entry::date, stamp.date);
    // Cluster and size are stored as given. No clusters are set aside for file contents, so a
    // caller who wants a real chain has to build it.
    store16(s, fat::entry::firstCluster, firstCluster);
    store32(s, fat::entry::fileSize, size);
    return addRawEntry(dir, e);
}

FatImage::DirId FatImage::addDirectory(DirId parent, std::string_view name, Stamp stamp,
                                       int clusters) {
    Dir d;
    // Needs at least one cluster, because front() is used below. Each new cluster is linked from
    // the one before it, and allocateCluster has already marked the last as the end.
    for (int i = 0; i < clusters; ++i) {
        std::uint16_t c = allocateCluster();
        if (!d.clusterChain.empty()) setFatEntry(d.clusterChain.back(), c);
        d.clusterChain.push_back(c);
    }
    // The directory must be in the list before its dot entries are added, since addFile looks it
    // up by id.
    dirs.push_back(d);
    DirId id = static_cast<DirId>(dirs.size() - 1);
    addFile(parent, name, stamp, fat::entry::directory, d.clusterChain.front());
    addFile(id, ".", stamp, fat::entry::directory, d.clusterChain.front());
    // FAT writes cluster 0 in ".." when the parent is the root, which has no cluster of its own.
    addFile(id, "..", stamp, fat::entry::directory, parent == root ? 0 : firstCluster(parent));
    return id;
}

std::size_t FatImage::addLongNamed(DirId dir, std::string_view longName, std::string_view shortName,
                                   Stamp stamp, std::uint8_t attributes) {
    // The slots must lie directly before the short entry they belong to, so nothing may be added
    // to the directory between these two calls.
    addLongNameSlots(dir, longName, shortName);
    return addFile(dir, entryName(shortName), stamp, attributes);
}

void FatImage::addLongNameSlots(DirId dir, std::string_view longName, std::string_view shortName) {
    std::string sn = entryName(shortName);
    namespace ln = fat::longName;
    const std::vector<std::uint8_t> nameBytes(sn.begin(), sn.end());
    // The sum over the 11 short-name bytes goes into each slot and ties the slots to that entry.
    // It must be taken from the padded form, not the dotted one.
    std::uint8_t sum = ln::shortNameChecksum(nameBytes);
    std::size_t pieces = (longName.size() + ln::unitsPerPiece - 1) / ln::unitsPerPiece;
    const auto& slots = ln::unitOffsets;
    // Pieces are stored last first. A name of 20 characters at 13 per piece needs 2 slots: first
    // number 2 with the last-piece flag, then number 1, next to the short entry. An empty long
    // name gives no slots.
    for (std::size_t p = pieces; p-- > 0;) {
        std::vector<std::uint8_t> e(entrySize, 0);
        e[ln::order] = static_cast<std::uint8_t>((p + 1) | (p + 1 == pieces ? ln::lastPieceFlag : 0));
        e[fat::entry::attribute] = ln::attributes;
        e[ln::checksum] = sum;
        for (std::size_t i = 0; i < ln::unitsPerPiece; ++i) {
            std::size_t at = p * ln::unitsPerPiece + i;
            // One zero unit ends the name and 0xFFFF fills the rest. For 20 characters the second
            // piece holds 7, then the zero, then 5 fillers. A name that fills its last piece
            // exactly gets no zero. Each char becomes one unit, so this suits plain ASCII names.
            std::uint16_t ch = at < longName.size() ? static_cast<std::uint8_t>(longName[at])
                             : at == longName.size() ? 0x0000 : 0xFFFF;
            // Low byte first. The units are not contiguous within an entry, which is why their
            // places come from a table.
            e[slots[i]] = static_cast<std::uint8_t>(ch & 0xFF);
            e[slots[i] + 1] = static_cast<std::uint8_t>(ch >> 8);
        }
        addRawEntry(dir, e);
    }
}

std::uint16_t FatImage::firstCluster(DirId dir) const {
    // Throws for the root, whose chain is empty, so callers must treat the root separately, as
    // addDirectory does for "..".
    return dirs.at(static_cast<std::size_t>(dir)).clusterChain.at(0);
}

const std::vector<std::uint16_t>& FatImage::clusters(DirId dir) const {
    return dirs.at(static_cast<std::size_t>(dir)).clusterChain;
}

void FatImage::save(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // Also catches a path that could not be opened, because the stream is then already in a failed
    // state.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::size_t> differingOffsets(const std::vector<std::uint8_t>& a,
                                          const std::vector<std::uint8_t>& b) {
    std::vector<std::size_t> out;
    std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Places past the end of the shorter input count as differences, so a changed length
        // cannot go unnoticed: 3 bytes against 5 with the same start give offsets 3 and 4.
        if (i >= a.size() || i >= b.size() || a[i] != b[i]) out.push_back(i);
    }
    return out;
}

}  // namespace stampel::test
