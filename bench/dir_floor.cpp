// The floor for a recursive listing of a FAT12/16/32 image: read only the directory sectors, one
// sector per transfer (a fresh FAT lookup at each cluster end), print one line per entry in use
// (path prefix and the raw 11-byte name), output in 64 KiB blocks. No stamp decoding, no pattern
// matching, no padding: what is left is start-up, the transfers and the output.
//
//   dir_floor pread IMAGE    one pread() per sector transfer
//   dir_floor mmap IMAGE     the image mapped whole, one memcpy() per sector transfer
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int fd = -1;
const std::uint8_t* image = nullptr;
std::uint32_t bytesPerSector, sectorsPerCluster, fatStart, rootStart, dataStart, rootCluster;
bool fat12, fat32;
std::string out;

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) { return le16(p) | std::uint32_t{le16(p + 2)} << 16; }

void readSector(std::uint32_t sector, std::uint8_t* buffer) {
    const off_t at = static_cast<off_t>(sector) * bytesPerSector;
    if (image != nullptr) {
        std::memcpy(buffer, image + at, bytesPerSector);
    } else if (pread(fd, buffer, bytesPerSector, at) != static_cast<ssize_t>(bytesPerSector)) {
        std::fprintf(stderr, "dir_floor: read of sector %u failed\n", sector);
        _exit(1);
    }
}

bool nextCluster(std::uint32_t& cluster) {
    std::vector<std::uint8_t> a(bytesPerSector), b(bytesPerSector);
    if (fat32) {
        readSector(fatStart + cluster * 4 / bytesPerSector, a.data());
        const std::uint32_t value = le32(a.data() + cluster * 4 % bytesPerSector) & 0x0FFFFFFF;
        if (value < 2 || value >= 0x0FFFFFF0) return false;
        cluster = value;
        return true;
    }
    const std::uint32_t offset = fat12 ? cluster * 3u / 2u : cluster * 2u;
    const std::uint32_t sector = fatStart + offset / bytesPerSector, at = offset % bytesPerSector;
    readSector(sector, a.data());
    std::uint16_t value;
    if (at == bytesPerSector - 1) {  // a FAT12 entry across two sectors
        readSector(sector + 1, b.data());
        value = static_cast<std::uint16_t>(a[at] | b[0] << 8);
    } else {
        value = le16(a.data() + at);
    }
    if (fat12) value = (cluster & 1) ? value >> 4 : value & 0xFFF;
    if (value < 2 || value >= (fat12 ? 0xFF0 : 0xFFF0)) return false;
    cluster = value;
    return true;
}

void flushIfFull() {
    if (out.size() >= 65536) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
    }
}

void walkDirectory(std::uint32_t cluster, const std::string& prefix);

// One sector's entries; true at the end marker.
bool scan(const std::uint8_t* sector, const std::string& prefix) {
    for (std::uint32_t at = 0; at < bytesPerSector; at += 32) {
        const std::uint8_t* entry = sector + at;
        if (entry[0] == 0x00) return true;
        if (entry[0] == 0xE5) continue;
        out += prefix;
        out.append(reinterpret_cast<const char*>(entry), 11);
        out += "\r\n";
        flushIfFull();
        if ((entry[11] & 0x10) && entry[11] != 0x0F && entry[0] != '.')
            walkDirectory(fat32 ? le16(entry + 26) | std::uint32_t{le16(entry + 20)} << 16 : le16(entry + 26),
                          prefix + std::string(reinterpret_cast<const char*>(entry), 8) + "\\");
    }
    return false;
}

void walkDirectory(std::uint32_t cluster, const std::string& prefix) {
    std::vector<std::uint8_t> buffer(bytesPerSector);
    do {
        const std::uint32_t first = (cluster - 2u) * sectorsPerCluster + dataStart;
        for (std::uint32_t i = 0; i < sectorsPerCluster; ++i) {
            readSector(first + i, buffer.data());
            if (scan(buffer.data(), prefix)) return;
        }
    } while (nextCluster(cluster));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "pread") != 0 && std::strcmp(argv[1], "mmap") != 0)) {
        std::fprintf(stderr, "usage: dir_floor pread|mmap IMAGE\n");
        return 2;
    }
    fd = open(argv[2], O_RDONLY);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size < 512) {
        std::perror(argv[2]);
        return 1;
    }
    if (std::strcmp(argv[1], "mmap") == 0) {
        void* map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) {
            std::perror("mmap");
            return 1;
        }
        image = static_cast<const std::uint8_t*>(map);
    }
    std::uint8_t boot[512];
    if (pread(fd, boot, sizeof boot, 0) != static_cast<ssize_t>(sizeof boot)) return 1;
    bytesPerSector = le16(boot + 11);
    sectorsPerCluster = boot[13];
    fatStart = le16(boot + 14);
    const std::uint32_t rootEntries = le16(boot + 17);
    fat32 = le16(boot + 22) == 0;  // the FAT32 form of the boot sector: the root is a chain
    const std::uint32_t fatSize = fat32 ? le32(boot + 36) : le16(boot + 22);
    rootCluster = le32(boot + 44);
    std::uint32_t total = le16(boot + 19);
    if (total == 0) total = boot[32] | boot[33] << 8 | boot[34] << 16 | std::uint32_t(boot[35]) << 24;
    rootStart = fatStart + boot[16] * fatSize;
    dataStart = rootStart + (rootEntries * 32 + bytesPerSector - 1) / bytesPerSector;
    fat12 = !fat32 && (total - dataStart) / sectorsPerCluster < 4085;
    if (fat32) {
        walkDirectory(rootCluster, "C:\\");
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    }
    std::vector<std::uint8_t> buffer(bytesPerSector);
    for (std::uint32_t s = rootStart; s < dataStart; ++s) {
        readSector(s, buffer.data());
        if (scan(buffer.data(), "C:\\")) break;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
