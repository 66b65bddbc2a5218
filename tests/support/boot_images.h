#pragma once
// Boot and firmware images as the real tools make them: GPT disks (sgdisk for 512-byte
// sectors, fdisk for 4096-byte ones) with FAT volumes made by mkfs.fat and filled by mtools,
// ISO images with El Torito boot images made by xorriso, and the few edits of a GPT that no
// tool makes (an entry moved, CRC-32s made to match).

#include <cstdint>
#include <string>
#include <vector>

namespace stampel::test {

namespace gptType {
constexpr const char* esp = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
constexpr const char* basicData = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
constexpr const char* linuxData = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";
}  // namespace gptType

struct GptPart {
    const char* type;            // type GUID
    std::uint64_t first;         // logical sectors
    std::uint64_t sectors;
    int fatBits;                 // 12 or 16; 0: left unformatted
    const char* label;
};

struct GptDisk {
    std::uint32_t sectorBytes;   // 512 (sgdisk) or 4096 (fdisk)
    std::uint64_t sectors;       // of the whole disk
    std::vector<GptPart> parts;  // partition 1, 2, ...
};

inline std::uint64_t partOffset(const GptDisk& d, const GptPart& p) { return p.first * d.sectorBytes; }
inline std::uint64_t partBytes(const GptDisk& d, const GptPart& p) { return p.sectors * d.sectorBytes; }

// sgdisk, fdisk and xorriso are on PATH (besides the FAT tools).
bool gptToolsAvailable();
bool xorrisoAvailable();

// Shell commands that make the disk at image: the table, then each formatted partition's
// volume with mkfs.fat (label as given, serial pinned) and the tree of treeScript on it.
// Run in a directory of its own.
std::string gptDiskScript(const GptDisk& disk, const std::string& image);

// Rewrites GPT entry index (0-based) of the disk at image to span first..last (inclusive),
// in the primary and the backup array, with every CRC-32 made to match.
void moveGptEntry(const std::string& image, std::uint32_t sectorBytes, unsigned index,
                  std::uint64_t first, std::uint64_t last);

// Shell commands that make a FAT volume image of kilobytes at path (label, pinned serial)
// with a small tree on it.
std::string fatImageScript(const std::string& path, int fatBits, unsigned kilobytes,
                           const std::string& label);

// A shell command that writes bytes (a printf format: "\\007", "X") into image at byte at.
std::string patchScript(const std::string& image, std::uint64_t at, const std::string& bytes);

// The 2048-byte sector of the boot catalog of iso, as xorriso reports it.
std::uint64_t bootCatalogSector(const std::string& dir, const std::string& iso);

// The byte offsets of the boot images of iso, in catalog order, as xorriso reports them.
std::vector<std::uint64_t> bootImageOffsets(const std::string& dir, const std::string& iso);

}  // namespace stampel::test
