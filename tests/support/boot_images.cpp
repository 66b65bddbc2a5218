#include "support/boot_images.h"

#include <sstream>
#include <stdexcept>

#include "base/le.h"
#include "image/crc32.h"
#include "image/gpt.h"
#include "support/interop.h"

namespace stampel::test {

namespace {

constexpr const char* diskGuid = "5354414D-5045-4C00-0000-000000000000";

std::string partGuid(std::size_t number) {
    return "5354414D-5045-4C00-0000-" + std::string(12 - std::to_string(number).size(), '0') +
           std::to_string(number);
}

std::string sgdiskScript(const GptDisk& d, const std::string& q) {
    std::string s = "sgdisk -a 1 -U " + std::string(diskGuid);
    for (std::size_t i = 0; i < d.parts.size(); ++i) {
        const GptPart& p = d.parts[i];
        std::string n = std::to_string(i + 1);
        s += " -n " + n + ":" + std::to_string(p.first) + ":" + std::to_string(p.first + p.sectors - 1) +
             " -t " + n + ":" + p.type + " -u " + n + ":" + partGuid(i + 1);
    }
    return s + " " + q + " >/dev/null; ";
}

// fdisk asks for a partition number in "t" and "u" only once there are two partitions.
std::string fdiskScript(const GptDisk& d, const std::string& q) {
    std::string in = "g\\n";
    for (std::size_t i = 0; i < d.parts.size(); ++i) {
        const GptPart& p = d.parts[i];
        in += "n\\n" + std::to_string(i + 1) + "\\n" + std::to_string(p.first) + "\\n" +
              std::to_string(p.first + p.sectors - 1) + "\\n";
    }
    std::string types;
    std::string uuids = "x\\ni\\n" + std::string(diskGuid) + "\\n";
    for (std::size_t i = 0; i < d.parts.size(); ++i) {
        std::string n = d.parts.size() > 1 ? std::to_string(i + 1) + "\\n" : "";
        types += "t\\n" + n + d.parts[i].type + "\\n";
        uuids += "u\\n" + n + partGuid(i + 1) + "\\n";
    }
    return "printf '" + in + types + uuids + "r\\nw\\n' | fdisk -b " + std::to_string(d.sectorBytes) +
           " " + q + " >/dev/null; ";
}

}  // namespace

bool gptToolsAvailable() {
    return fatToolsAvailable() &&
           runProcess({"/bin/sh", "-c", "command -v sgdisk && command -v fdisk"}).exitCode == 0;
}

bool xorrisoAvailable() {
    return fatToolsAvailable() && runProcess({"/bin/sh", "-c", "command -v xorriso"}).exitCode == 0;
}

std::string gptDiskScript(const GptDisk& d, const std::string& image) {
    std::string q = shellQuote(image);
    std::string s = "truncate -s " + std::to_string(d.sectors * d.sectorBytes) + " " + q + "; ";
    s += d.sectorBytes == 512 ? sgdiskScript(d, q) : fdiskScript(d, q);
    for (std::size_t i = 0; i < d.parts.size(); ++i) {
        const GptPart& p = d.parts[i];
        if (p.fatBits == 0) continue;
        // One sector a cluster keeps a FAT16 volume of large sectors small.
        s += "mkfs.fat -F " + std::to_string(p.fatBits) + " -S " + std::to_string(d.sectorBytes) +
             (d.sectorBytes > 512 ? " -s 1" : "") +
             " -i " + std::to_string(1000 + i) + " -n " + p.label + " --offset=" + std::to_string(p.first) +
             " " + q + " " + std::to_string(partBytes(d, p) / 1024) + " >/dev/null 2>&1; ";
        s += treeScript(image + "@@" + std::to_string(partOffset(d, p)), 3);
    }
    return s;
}

std::string fatImageScript(const std::string& path, int fatBits, unsigned kilobytes,
                           const std::string& label) {
    std::string q = shellQuote(path);
    // One sector a cluster: a small FAT16 volume needs it for its 4085 clusters.
    return "mkfs.fat -C -F " + std::to_string(fatBits) + (fatBits == 16 ? " -s 1" : "") +
           " -i 2000 -n " + label + " " + q + " " +
           std::to_string(kilobytes) + " >/dev/null; " + treeScript(path, 2);
}

void moveGptEntry(const std::string& image, std::uint32_t unit, unsigned index, std::uint64_t first,
                  std::uint64_t last) {
    std::vector<std::uint8_t> disk = readFile(image);
    std::span<std::uint8_t> bytes(disk);
    for (std::uint64_t lba : {std::uint64_t{1}, disk.size() / unit - 1}) {
        auto header = bytes.subspan(lba * unit, unit);
        std::uint64_t array = load32(header, host::gpt::entryArrayLba) * std::uint64_t{unit};
        std::uint32_t count = load32(header, host::gpt::entryCount);
        std::uint32_t size = load32(header, host::gpt::entrySize);
        auto entry = bytes.subspan(array + std::uint64_t{index} * size, size);
        for (int half = 0; half < 2; ++half) {
            std::uint64_t value = half == 0 ? first : last;
            std::size_t at = half == 0 ? host::gpt::firstLba : host::gpt::lastLba;
            store32(entry, at, static_cast<std::uint32_t>(value));
            store32(entry, at + 4, static_cast<std::uint32_t>(value >> 32));
        }
        store32(header, host::gpt::entryArrayCrc32, host::crc32(bytes.subspan(array, std::uint64_t{count} * size)));
        std::uint32_t headerSize = load32(header, host::gpt::headerSize);
        store32(header, host::gpt::headerCrc32, 0);
        store32(header, host::gpt::headerCrc32, host::crc32(header.first(headerSize)));
    }
    writeFile(image, disk);
}

std::string patchScript(const std::string& image, std::uint64_t at, const std::string& bytes) {
    return "printf '" + bytes + "' | dd of=" + shellQuote(image) + " bs=1 seek=" + std::to_string(at) +
           " conv=notrunc status=none; ";
}

namespace {

// The lines of xorriso's El Torito report that begin with marker.
std::vector<std::string> reportLines(const std::string& dir, const std::string& iso, const std::string& marker) {
    ProcessResult r = shellIn(dir, "xorriso -indev " + shellQuote(iso) + " -report_el_torito plain 2>/dev/null");
    if (r.exitCode != 0) throw std::runtime_error("xorriso cannot report on " + iso + ": " + r.err);
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(marker, 0) == 0) lines.push_back(line.substr(marker.size()));
    }
    return lines;
}

}  // namespace

std::uint64_t bootCatalogSector(const std::string& dir, const std::string& iso) {
    std::vector<std::string> lines = reportLines(dir, iso, "El Torito catalog  :");
    if (lines.empty()) throw std::runtime_error("xorriso reports no boot catalog in " + iso);
    return std::stoull(lines.front());  // "  33  1": the sector, then the count
}

std::vector<std::uint64_t> bootImageOffsets(const std::string& dir, const std::string& iso) {
    std::vector<std::uint64_t> offsets;
    for (const std::string& line : reportLines(dir, iso, "El Torito boot img :")) {
        offsets.push_back(std::stoull(line.substr(line.find_last_of(' ') + 1)) * 2048);  // the LBA, last
    }
    return offsets;
}

}  // namespace stampel::test
