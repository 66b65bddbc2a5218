// Writes the seed corpora of the fuzz targets: make_corpus DIR writes DIR/command_line/,
// DIR/image/ and DIR/locate/. The files are committed; run this again after a change to the seeds.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "seed_disks.h"
#include "seed_images.h"

namespace {

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

const std::vector<std::pair<std::string, std::string>> tails = {
    {"recurse-time", " /s t=12:00 C:\\*.*"},
    {"preview-date", " /n d=24-12-1999 C:\\D10\\*.TXT"},
    {"directories", " /d /s hour=$ min=30 C:\\"},
    {"confirm", " /c C:\\*.*"},
    {"reference", " file=C:\\F1.TXT /s C:\\*.*"},
    {"bad-part", " x=5"},
    {"bad-range", " sec=59"},
    {"big-number", " year=99999999999999999999999"},
    {"help", " ?"},
    {"empty", ""},
    {"wildcard-path", " /s C:\\D1?\\D2*\\F*.TXT"},
    {"other-drive", " A:\\*.*"},
    {"dots", " C:\\D10\\..\\.\\*.*"},
};

// Each seed disk with a number after the default choice (the volume, a partition without one,
// a boot image without one); the disk with the damaged primary GPT header with its checksums
// kept as they are (top bit), since sealing them would mend it.
const std::vector<std::pair<std::string, unsigned>> locateChoices = {
    {"gpt-512", 1},        {"gpt-4096", 2},    {"gpt-backup", 0x80 | 2}, {"gpt-hybrid-mbr", 2},
    {"mbr-logical", 5},    {"iso-el-torito", 1}, {"iso-hybrid", 2},
};

void writeLocateSeeds(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    for (const auto& disk : stampel::fuzz::seedDisks()) {
        for (const auto& [name, choice] : locateChoices) {
            if (name != disk.name) continue;
            writeFile(dir / name, std::string(1, static_cast<char>(choice)) +
                                      std::string(disk.bytes.begin(), disk.bytes.end()));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus DIR\n");
        return 1;
    }
    std::filesystem::path dir(argv[1]);
    std::filesystem::create_directories(dir / "command_line");
    std::filesystem::create_directories(dir / "image");
    for (const auto& [name, tail] : tails) writeFile(dir / "command_line" / name, tail);
    // Each seed volume once with the first command line of the table, and the tree also with
    // every other one and with a tail of its own.
    std::vector<stampel::fuzz::SeedImage> seeds = stampel::fuzz::seedImages();
    for (const auto& seed : seeds) {
        writeFile(dir / "image" / seed.name, std::string("\x00\x00", 2) + std::string(seed.bytes.begin(), seed.bytes.end()));
    }
    const auto& tree = seeds.front().bytes;
    for (int selector = 1; selector < 14; ++selector) {
        std::string keys = selector == 4 || selector == 11 ? std::string("\x03yna", 4) : std::string(1, '\0');
        writeFile(dir / "image" / ("fat12-tree-command-" + std::to_string(selector)),
                  std::string(1, static_cast<char>(selector)) + keys + std::string(tree.begin(), tree.end()));
    }
    // DOS 3.30 (its parameter block has an 8-bit FAT size) and a failing country call.
    for (const auto& seed : seeds) {
        if (seed.name != "fat12-tree" && seed.name != "fat16-tree") continue;
        writeFile(dir / "image" / (seed.name + "-dos330"),
                  std::string("\x00\x08", 2) + std::string(seed.bytes.begin(), seed.bytes.end()));
    }
    writeFile(dir / "image" / "fat12-tree-no-country",
              std::string("\x03\x60", 2) + std::string(tree.begin(), tree.end()));
    std::string own = "/s t=1 C:\\D10\\*.*";
    writeFile(dir / "image" / "fat12-tree-own-tail",
              std::string(1, static_cast<char>(0x80 + own.size())) + own + std::string(1, '\0') +
                  std::string(tree.begin(), tree.end()));
    writeLocateSeeds(dir / "locate");
    return 0;
}
