#pragma once
// The services of DOS and the BIOS that Stampel uses, as one interface. The program reaches the
// machine only through this; host/ implements it for Linux and tests put a scripted machine here.

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "machine/drive_number.h"

namespace stampel {

struct DosDate {
    std::uint16_t year = 1980;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
};

struct DosTime {
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint8_t hundredths = 0;
};

// One key from the BIOS keyboard service: the character code and the scan code as the BIOS
// hands them over (both zero for Ctrl+Break).
struct KeyPress {
    std::uint8_t character = 0;
    std::uint8_t scanCode = 0;
};

// Result of a find-first search: on success the packed stamp of the first match; on failure
// the DOS error code (2 file not found, 3 path not found, 18 no more files).
struct FindResult {
    bool found = false;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint16_t dosError = 0;
};

// The large-partition request: first sector, count and the buffer the sectors move through.
struct SectorPacket {
    std::uint32_t firstSector = 0;
    std::uint16_t count = 0;
    std::uint8_t* buffer = nullptr;
};

// Outcome of an absolute transfer: the error word holds the device-driver code in its low byte
// and the BIOS disk status in its high byte; it is meaningful only when ok is false.
struct TransferResult {
    bool ok = false;
    std::uint16_t errorWord = 0;
};

// Outcome of a DOS call that reports failure in the carry flag, with the error code in AX
// (1 invalid function, 15 invalid drive, 24 bad buffer length).
struct DosCallResult {
    bool ok = false;
    std::uint16_t errorCode = 0;
};

// DOS 7.10 is the first DOS with FAT32 drives and the extended calls below. version: major
// number in the low byte, minor in the high byte, as dosVersion gives it.
constexpr std::uint8_t extendedCallsMajor = 7;
constexpr std::uint8_t extendedCallsMinor = 10;
constexpr bool hasExtendedCalls(std::uint16_t version) {
    auto major = static_cast<std::uint8_t>(version & 0xFF);
    auto minor = static_cast<std::uint8_t>(version >> 8);
    return major > extendedCallsMajor || (major == extendedCallsMajor && minor >= extendedCallsMinor);
}

// The mode word (SI) of the extended absolute transfer: the direction in bit 0 and, for a
// write, the kind of data written in bits 13-14.
namespace extendedio {
constexpr std::uint16_t read = 0x0000;
constexpr std::uint16_t write = 0x0001;
constexpr std::uint16_t kindMask = 0x6000;
constexpr std::uint16_t unknownData = 0x0000;
constexpr std::uint16_t fatData = 0x2000;
constexpr std::uint16_t directoryData = 0x4000;
constexpr std::uint16_t fileData = 0x6000;
}  // namespace extendedio

// What an orderly end found that the program's own output, as DOS programs write it, leaves
// unsaid: a directory of the target path that does not exist, or a target that no entry
// matched. The host tells it in a line of its own; the program's lines stay as they are.
struct RunNote {
    enum class Kind { none, noSuchDirectory, noEntryMatched };
    Kind kind = Kind::none;
    std::string path;  // code page 437: the missing directory, or the target no entry matched
    std::string wholePath;         // the same with the target's last element whole, as typed
    bool recursive = false;        // the target's pattern was matched below it too (/s)
    bool directoriesOnly = false;  // only directory entries could match (/d)
};

struct HeapFigures {
    std::uint64_t maxAvail = 0;  // largest free block, bytes
    std::uint64_t memAvail = 0;  // all free heap memory, bytes
};

class Machine {
public:
    virtual ~Machine() = default;

    // The command tail as DOS hands it over (code page 437, at most 127 bytes) and the path of
    // the program file (argument 0).
    virtual std::string commandTail() = 0;
    virtual std::string programPath() = 0;

    // Low byte the major version, high byte the minor version.
    virtual std::uint16_t dosVersion() = 0;

    // The drive parameter block of drive (1 = A:), laid out as DOS keeps it for the reported
    // version; nullptr when the drive is refused. The block stays valid until the machine goes.
    virtual const std::uint8_t* driveParameterBlock(DriveNumber drive) = 0;
    // The extended block (INT 21h AX=7302h, DOS 7.10 and later) of drive (0 = the current
    // drive) into buffer, laid out as machine/dpb.h (extdpb) says; fails with error 24 when the
    // buffer is too short for it, and with error 1 under a DOS that lacks the call.
    virtual DosCallResult extendedDriveParameterBlock(DriveNumber drive, std::span<std::uint8_t> buffer) = 0;

    virtual DosDate date() = 0;
    virtual DosTime time() = 0;

    // Fills the 44-byte country record; false when the call fails.
    virtual bool countryInfo(std::array<std::uint8_t, 44>& buffer) = 0;

    // First entry matching path (wildcards in the last component) under the attribute mask.
    virtual FindResult findFirst(std::string_view path, std::uint8_t attributes) = 0;

    // Current drive, 0 = A:.
    virtual DriveIndex currentDrive() = 0;
    // Current directory of drive (1 = A:) without leading backslash; false when DOS fails.
    virtual bool currentDirectory(DriveNumber drive, std::string& path) = 0;

    // Absolute disk read and write, drive 0 = A:. The classic form carries a 16-bit sector.
    //
    // What a write of directory sectors does, in every form below. The host keeps what each
    // read of directory sectors (those from the root directory on, on FAT32 from the data area
    // on; the boot sector and the FATs are never written back) put into the program's buffer,
    // keyed by the drive and that buffer. A write from a buffer is matched to the last read into the same buffer: it
    // must start at the sector that read started at and span no more sectors, else it fails
    // as a write fault. Just before the write the host reads the sectors again, and only the
    // stamp bytes in which the buffer differs from what was read go into what the disk holds
    // then; an entry that another program changed meanwhile keeps that program's bytes. A drive
    // opened read-only (every drive of a preview) keeps nothing, as no write can follow: a write
    // to it fails as write-protected. So:
    // - a program writes a sector back from the buffer it read the sector into, before it
    //   reads anything else into that buffer;
    // - a read into a buffer ends what was kept for that buffer, and nothing else, so a buffer
    //   that the program freed may be handed out again anywhere;
    // - writes come in nesting order: a write from a buffer ends what was kept for every
    //   buffer read into after that buffer's last read (that work is done), and keeps the
    //   written sectors as the new "read" of its buffer.
    // The store holds one entry for each buffer read into and not ended so, about one sector
    // for each level of a walk that allocates a buffer per level; past 4096 entries the least
    // recently used one is forgotten.
    virtual TransferResult absoluteRead(DriveIndex drive, std::uint16_t count,
                                        std::uint16_t firstSector, std::uint8_t* buffer) = 0;
    virtual TransferResult absoluteWrite(DriveIndex drive, std::uint16_t count,
                                         std::uint16_t firstSector, const std::uint8_t* buffer) = 0;
    virtual TransferResult absoluteReadPacket(DriveIndex drive, const SectorPacket& packet) = 0;
    virtual TransferResult absoluteWritePacket(DriveIndex drive, const SectorPacket& packet) = 0;
    // The extended absolute read and write of DOS 7.10 (INT 21h AX=7305h, CX=FFFFh), the only
    // one that reaches a FAT32 drive: drive 1 = A: (0, the current drive, is not taken), mode
    // as extendedio says, the same packet and error words as the large-partition form.
    virtual TransferResult extendedAbsoluteTransfer(DriveNumber drive, std::uint16_t mode,
                                                    const SectorPacket& packet) = 0;
    // How a data cluster of drive (0 = A:, an opened drive) is tied into its volume beyond the
    // chain the walk follows through it, so that the walk reads no cluster as part of a
    // directory that another chain also reaches. The FAT entries that lead to cluster, not
    // counting one that closes the chain running on from it back into it: 0, 1, or 2 for two
    // or more. And whether an entry other than "." and ".." names it as its first cluster,
    // which the host finds in one pass over every directory of the volume, made at the first
    // such question. A drive the host cannot read answers 0 and false.
    virtual std::uint8_t clusterPredecessors(DriveIndex drive, std::uint32_t cluster) = 0;
    virtual bool clusterNamed(DriveIndex drive, std::uint32_t cluster) = 0;

    // Waits for one key.
    virtual KeyPress readKey() = 0;
    // Columns of the current video mode, and the last text row (rows on screen minus 1).
    virtual std::uint8_t videoColumns() = 0;
    virtual std::uint8_t lastTextRow() = 0;

    // Raw code page 437 bytes to standard output and to the console device "CON".
    virtual void writeStandardOutput(std::string_view bytes) = 0;
    virtual void writeConsole(std::string_view bytes) = 0;

    virtual HeapFigures heapFigures() = 0;

    // The last step of the termination sequence: the process is about to end with exitCode,
    // and note says what the run found beyond it.
    virtual void programEnd(int exitCode, const RunNote& note) = 0;
};

namespace detail {
// Set only through setMachine; read by machine(), which is inline as the walk calls it for
// every line it writes.
extern Machine* currentMachine;
}  // namespace detail

// The machine the program runs on. Set once by runProgram (machine/termination.h).
inline Machine& machine() {
    // Every entry into the program sets the machine first; reaching here without one is a
    // programming error, not a condition the program can report through the machine.
    if (detail::currentMachine == nullptr) std::abort();
    return *detail::currentMachine;
}
void setMachine(Machine* m);

}  // namespace stampel
