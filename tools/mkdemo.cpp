// stampel-mkdemo: writes the demo floppy, a 1.44 MB FAT12 image with a few files and
// directories stamped in the 1980s and 1990s, built by the project's own image builder.
//   stampel-mkdemo IMAGE

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "tools/fat_image.h"

namespace {

using stampel::test::FatImage;
using stampel::test::packedStamp;
using stampel::test::Stamp;

constexpr std::uint8_t archive = 0x20;
constexpr std::uint8_t readOnly = 0x01;
constexpr std::uint8_t volumeLabel = 0x08;
constexpr std::size_t bootSectorLabel = 43;  // 11 bytes after the extended boot signature

// A file whose text fits one cluster: the cluster is allocated and filled, so the image is a
// clean FAT volume for any checker.
void addTextFile(FatImage& img, FatImage::DirId dir, std::string_view name, Stamp stamp,
                 std::string_view text, std::uint8_t attributes = archive) {
    std::uint16_t cluster = img.allocateCluster();
    std::size_t at = std::size_t{img.firstSectorOfCluster(cluster)} * img.geometry().bytesPerSector;
    std::copy(text.begin(), text.end(), img.bytes().begin() + static_cast<std::ptrdiff_t>(at));
    img.addFile(dir, name, stamp, attributes, cluster, static_cast<std::uint32_t>(text.size()));
}

FatImage demoFloppy() {
    FatImage img(stampel::test::floppy144());
    auto root = FatImage::root;
    img.addFile(root, "STAMPELDEMO", packedStamp(1995, 8, 24, 9, 0, 0), volumeLabel);
    // The same label in the boot sector, as FORMAT writes it.
    std::copy_n("STAMPELDEMO", 11, img.bytes().begin() + bootSectorLabel);
    addTextFile(img, root, "AUTOEXEC.BAT", packedStamp(1994, 6, 1, 8, 15, 0),
                "@ECHO OFF\r\nPROMPT $P$G\r\nPATH C:\\DOS;C:\\UTIL\r\n");
    addTextFile(img, root, "CONFIG.SYS", packedStamp(1994, 6, 1, 8, 14, 22),
                "FILES=30\r\nBUFFERS=20\r\nDEVICE=C:\\DOS\\HIMEM.SYS\r\n", archive | readOnly);
    auto docs = img.addDirectory(root, "DOCS", packedStamp(1993, 2, 14, 17, 45, 10));
    addTextFile(img, docs, "README.TXT", packedStamp(1993, 2, 14, 17, 46, 2),
                "This disk was made by stampel-mkdemo.\r\n");
    addTextFile(img, docs, "HISTORY.TXT", packedStamp(1991, 11, 5, 23, 59, 58),
                "1991  first release\r\n1993  second release\r\n");
    img.addLongNamed(docs, "Release notes.txt", "RELEAS~1.TXT", packedStamp(1993, 3, 1, 10, 11, 12));
    auto games = img.addDirectory(root, "GAMES", packedStamp(1995, 12, 24, 19, 0, 0));
    auto blocks = img.addDirectory(games, "BLOCKS", packedStamp(1988, 7, 8, 12, 34, 56));
    addTextFile(img, blocks, "BLOCKS.DOC", packedStamp(1988, 7, 8, 12, 30, 0),
                "Turn the falling blocks with the arrow keys.\r\n");
    addTextFile(img, blocks, "SCORES.DAT", packedStamp(1996, 3, 1, 6, 7, 8), "AAA 9999\r\n");
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::string_view(argv[1]).starts_with("-")) {
        std::fputs("Usage: stampel-mkdemo IMAGE\n"
                   "Writes a 1.44 MB FAT12 floppy image with a few old files and directories.\n",
                   argc == 2 && std::string_view(argv[1]) == "--help" ? stdout : stderr);
        return argc == 2 && std::string_view(argv[1]) == "--help" ? 0 : 1;
    }
    try {
        demoFloppy().save(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stampel-mkdemo: %s\n", e.what());
        return 1;
    }
    return 0;
}
