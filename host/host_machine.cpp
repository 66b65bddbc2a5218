#include "host/host_machine.h"
#include "host/long_name_hint.h"
#include "image/boot_sector.h"
#include "image/drive_table_source.h"

#include <malloc.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include "host/country.h"
#include "image/error_words.h"
#include "machine/exit_codes.h"

namespace stampel::host {

namespace {

// Standard output gathers this much before it writes: the walk prints a line per entry.
constexpr std::size_t outputBlock = 64 * 1024;
// The console is written at once; the block only bounds one write.
constexpr std::size_t consoleBlock = 4 * 1024;

constexpr std::uint16_t pathNotFound = 3;
constexpr std::uint16_t invalidFunction = 1;
constexpr std::uint16_t invalidDrive = 15;
constexpr std::uint16_t badBufferLength = 24;
// What INT 25h and 26h answer for a FAT32 drive: unknown media (07h), bad address mark (02h).
constexpr std::uint16_t fat32ClassicTransfer = 0x0207;

// Without a terminal nothing is paged: the banner and the synopsis come out whole.
constexpr std::uint8_t defaultColumns = 80;
constexpr std::uint8_t noTerminalLastRow = 100;
// A terminal that does not tell its size is taken for the PC's 80 x 25 screen.
constexpr std::uint8_t unknownSizeLastRow = 24;

std::uint8_t clampByte(unsigned value) { return static_cast<std::uint8_t>(value > 255 ? 255 : value); }

}  // namespace

HostMachine::HostMachine(HostSetup s, DriveTable& table)
    : setup(std::move(s)),
      drives(table),
      terminal(setup.terminalPath),
      standardOutput(setup.outputFd, outputBlock, *setup.codePage),
      console(setup.consoleFd, consoleBlock, *setup.codePage),
      writeBack(setup.allStamps) {
    // A closed pipe on standard output shows as a failed write, reported at the end, instead
    // of killing the run between two sector writes.
    previousPipeAction = std::signal(SIGPIPE, SIG_IGN);
    // A drive that waits for another program's lock says so while it waits.
    drives.setLockWaitNotice([this](const std::string& line) { hostLine(line); });
}

HostMachine::~HostMachine() {
    drives.setLockWaitNotice({});
    std::signal(SIGPIPE, previousPipeAction);
    if (!ended) {
        standardOutput.finish();
        console.finish();
    }
}

std::uint16_t HostMachine::dosVersion() {
    return static_cast<std::uint16_t>(setup.dosMajor | (setup.dosMinor << 8));
}

const DosDateTime& HostMachine::clock() {
    // One reading serves the whole run, so that a date and a time asked one after the other
    // never straddle midnight.
    if (!clockReading) clockReading = setup.fixedClock ? *setup.fixedClock : hostLocalTime();
    return *clockReading;
}

bool HostMachine::countryInfo(std::array<std::uint8_t, 44>& buffer) {
    // Only a date on the command line or the synopsis asks: a run without one loads no locale.
    if (!setup.dateFormat) setup.dateFormat = localeDateFormat();
    fillCountryInfo(buffer, *setup.dateFormat);
    return true;
}

void HostMachine::hostLine(const std::string& text) {
    standardOutput.flush();
    console.writeHostText("stampel: " + text + "\n");
    console.flush();
}

void HostMachine::programTextLine(std::string_view text) {
    standardOutput.flush();
    console.write("stampel: ");
    console.write(text);
    console.write("\r\n");
    console.flush();
}

namespace {
// Added to the line of a miss that --long-names would have found.
constexpr const char* longNamesHint = " (with --long-names a long name matches)";
}  // namespace

bool HostMachine::currentDirectoriesExist() {
    constexpr std::uint8_t everyAttribute = 0x3F;
    for (const auto& [drive0, directory] : setup.currentDirectories) {
        std::array<std::uint8_t, extdpb::bufferSize> block{};
        std::string refusal;
        if (!drives.isMapped(drive0) || !drives.extendedParameterBlock(drive0, block, refusal)) continue;
        // Each directory from the root down: the first one missing is the one to name.
        for (std::size_t depth = 1; depth <= directory.size(); ++depth) {
            DirectoryPath upTo(directory.begin(), directory.begin() + static_cast<std::ptrdiff_t>(depth));
            FindResult found = drives.findFirst(drive0, upTo, "*.*", everyAttribute);
            if (found.found || found.dosError != pathNotFound) continue;
            std::string path = driveName(drive0) + "\\" + directoryText(upTo);
            // With --long-names the walk reaches a directory by its long name too.
            bool byLongName = longNamesFind(RunNote{RunNote::Kind::noSuchDirectory, path, path});
            if (setup.longNames && byLongName) continue;
            programTextLine(path + ": no such directory" + (byLongName ? longNamesHint : ""));
            return false;
        }
    }
    return true;
}

void HostMachine::reportDrive(std::uint8_t drive0, const std::string& text) {
    if (reported.insert(drive0).second) hostLine(text);
}

std::uint8_t HostMachine::driveOf(DriveNumber drive) const {
    if (drive == currentDriveNumber) return setup.currentDrive0;
    return static_cast<std::uint8_t>(drive.value - 1);
}

bool HostMachine::checkMapped(std::uint8_t drive0) {
    if (drives.isMapped(drive0)) return true;
    std::string name = driveName(drive0);
    std::string option = "--drive " + std::string(1, static_cast<char>('A' + drive0)) + "=IMAGE";
    if (!drives.anyMapped()) {
        reportDrive(drive0, "no image is mapped to any drive; map one to " + name + " with " +
                                option + " (stampel --help shows how)");
    } else {
        reportDrive(drive0, "no image is mapped to drive " + name + " (use " + option + ")");
    }
    return false;
}

const std::uint8_t* HostMachine::openDrive(std::uint8_t drive0) {
    if (drive0 >= 26 || !checkMapped(drive0)) return nullptr;
    std::string refusal;
    const std::uint8_t* block = drives.parameterBlock(drive0, setup.dosMajor, refusal);
    if (block == nullptr) {
        reportDrive(drive0, refusal.empty() ? "drive " + driveName(drive0) + " refused" : refusal);
    }
    return block;
}

const std::uint8_t* HostMachine::driveParameterBlock(DriveNumber drive) {
    std::uint8_t drive0 = driveOf(drive);
    // DOS 7.10 fails the classic call for a FAT32 drive without a word: the extended call
    // describes it. An older DOS does not know FAT32, and the drive's refusal says so.
    if (isReachedFat32(drive0)) return nullptr;
    const std::uint8_t* block = openDrive(drive0);
    return block != nullptr && walkDriveWritable(drive0) ? block : nullptr;
}

// The drive the program opens for its walk must take the run's writes: refused before the
// walk when its image cannot be written, so that no change is listed that never reaches it. A
// drive only read (a reference file=) may be read-only.
bool HostMachine::walkDriveWritable(std::uint8_t drive0) {
    std::string refusal = drives.writeRefusal(drive0);
    if (refusal.empty()) return true;
    reportDrive(drive0, refusal);
    return false;
}

bool HostMachine::isReachedFat32(std::uint8_t drive0) {
    return hasExtendedCalls(dosVersion()) && drive0 < 26 && drives.isMapped(drive0) && drives.isFat32(drive0);
}

// A FAT12 or FAT16 volume opens as the classic call would open it, under the same limits.
bool HostMachine::volumeOpens(std::uint8_t drive0) {
    return isReachedFat32(drive0) || openDrive(drive0) != nullptr;
}

DosCallResult HostMachine::extendedDriveParameterBlock(DriveNumber drive, std::span<std::uint8_t> buffer) {
    if (!hasExtendedCalls(dosVersion())) return DosCallResult{false, invalidFunction};
    std::uint8_t drive0 = driveOf(drive);
    if (drive0 >= 26 || !checkMapped(drive0)) return DosCallResult{false, invalidDrive};
    std::array<std::uint8_t, extdpb::bufferSize> block{};
    std::string refusal;
    if (!drives.extendedParameterBlock(drive0, block, refusal)) {
        reportDrive(drive0, refusal);
        return DosCallResult{false, invalidDrive};
    }
    if (!walkDriveWritable(drive0)) return DosCallResult{false, invalidDrive};
    if (buffer.size() < block.size()) return DosCallResult{false, badBufferLength};
    std::copy(block.begin(), block.end(), buffer.begin());
    return DosCallResult{true, 0};
}

FindResult HostMachine::findFirst(std::string_view path, std::uint8_t attributes) {
    FindTarget target;
    // A drive that cannot be opened says why before the program says the search failed.
    if (!resolveFindPath(path, setup.currentDrive0, setup.currentDirectories, target) ||
        !volumeOpens(target.drive0)) {
        return FindResult{false, 0, 0, pathNotFound};
    }
    return drives.findFirst(target.drive0, target.directories, target.pattern, attributes);
}

bool HostMachine::currentDirectory(DriveNumber drive, std::string& path) {
    std::uint8_t drive0 = driveOf(drive);
    // DOS fails the call only for a drive that does not exist.
    if (!drives.isMapped(drive0)) return false;
    auto it = setup.currentDirectories.find(drive0);
    path = it == setup.currentDirectories.end() ? std::string() : directoryText(it->second);
    return true;
}

bool HostMachine::classicTransferRefused(std::uint8_t drive0) {
    return drive0 < 26 && drives.isMapped(drive0) && drives.isFat32(drive0);
}

TransferResult HostMachine::absoluteRead(DriveIndex drive, std::uint16_t count,
                                         std::uint16_t firstSector, std::uint8_t* buffer) {
    if (classicTransferRefused(drive.value)) return TransferResult{false, fat32ClassicTransfer};
    return readAndKeep(drive.value, firstSector, count, buffer);
}

TransferResult HostMachine::absoluteWrite(DriveIndex drive, std::uint16_t count,
                                          std::uint16_t firstSector, const std::uint8_t* buffer) {
    if (classicTransferRefused(drive.value)) return TransferResult{false, fat32ClassicTransfer};
    return writeStampChanges(drive.value, firstSector, count, buffer);
}

TransferResult HostMachine::absoluteReadPacket(DriveIndex drive, const SectorPacket& packet) {
    if (classicTransferRefused(drive.value)) return TransferResult{false, fat32ClassicTransfer};
    return readAndKeep(drive.value, packet.firstSector, packet.count, packet.buffer);
}

TransferResult HostMachine::absoluteWritePacket(DriveIndex drive, const SectorPacket& packet) {
    if (classicTransferRefused(drive.value)) return TransferResult{false, fat32ClassicTransfer};
    return writeStampChanges(drive.value, packet.firstSector, packet.count, packet.buffer);
}

TransferResult HostMachine::readAndKeep(std::uint8_t drive0, std::uint32_t first, std::uint16_t count,
                                        std::uint8_t* buffer) {
    std::uint16_t keptSectorBytes = 0;
    TransferResult result = drives.readForWriteBack(drive0, first, count, buffer, keptSectorBytes);
    if (keptSectorBytes != 0) writeBack.rememberRead(drive0, buffer, first, count, keptSectorBytes, buffer);
    return result;
}

TransferResult HostMachine::writeStampChanges(std::uint8_t drive0, std::uint32_t first, std::uint16_t count,
                                              const std::uint8_t* buffer) {
    std::uint16_t sectorSize = drives.sectorSize(drive0);
    // A drive not open fails as an unknown unit, one opened read-only as write-protected; no
    // read of such a drive was kept to merge with.
    if (sectorSize == 0 || !drives.writable(drive0)) {
        return explainWrite(drive0, drives.write(drive0, first, count, buffer));
    }
    // Read again while the image's lock is held, so that nothing can come between this read and
    // the write but a program that ignores the lock.
    std::vector<std::uint8_t> sectors(std::size_t{count} * sectorSize);
    TransferResult now = drives.read(drive0, first, count, sectors.data());
    if (!now.ok) return now;
    std::vector<std::uint8_t> disk = sectors;
    std::vector<std::string> notices;
    std::string error;
    bool merged = writeBack.merge(drive0, first, count, sectorSize, buffer, sectors, notices, error);
    for (const std::string& notice : notices) hostLine(driveName(drive0) + " " + notice);
    if (!merged) {
        hostLine(driveName(drive0) + " " + error);
        return TransferResult{false, errorword::writeFault};
    }
    if (sectors == disk) return TransferResult{true, 0};  // nothing of the program's is left to write
    TransferResult result = explainWrite(drive0, drives.write(drive0, first, count, sectors.data()));
    if (result.ok) writeBack.rememberWritten(drive0, buffer, first, count, sectorSize, sectors.data());
    return result;
}

TransferResult HostMachine::extendedAbsoluteTransfer(DriveNumber drive, std::uint16_t mode,
                                                     const SectorPacket& packet) {
    // Without the call, or for drive 0 (which names no drive here), the request fails as for
    // an unknown unit.
    if (!hasExtendedCalls(dosVersion()) || drive == currentDriveNumber) {
        return TransferResult{false, errorword::unknownUnit};
    }
    auto drive0 = static_cast<std::uint8_t>(drive.value - 1);
    if ((mode & extendedio::write) == 0) return readAndKeep(drive0, packet.firstSector, packet.count, packet.buffer);
    return writeStampChanges(drive0, packet.firstSector, packet.count, packet.buffer);
}

std::uint8_t HostMachine::clusterPredecessors(DriveIndex drive, std::uint32_t cluster) {
    return drives.clusterPredecessors(drive.value, cluster);
}

bool HostMachine::clusterNamed(DriveIndex drive, std::uint32_t cluster) {
    return drives.clusterNamed(drive.value, cluster);
}

TransferResult HostMachine::explainWrite(std::uint8_t drive0, TransferResult result) {
    // The error word cannot say that the undo log refused the write; this line does.
    if (!result.ok) {
        std::string detail = drives.writeFailureDetail(drive0);
        if (!detail.empty()) hostLine(detail);
    }
    return result;
}

KeyPress HostMachine::readKey() {
    standardOutput.flush();
    return terminal.readKey();
}

std::uint8_t HostMachine::videoColumns() {
    TerminalSize size;
    if (!terminal.size(size, setup.outputFd) || size.columns == 0) return defaultColumns;
    return clampByte(size.columns);
}

std::uint8_t HostMachine::lastTextRow() {
    TerminalSize size;
    if (!terminal.size(size, setup.outputFd)) return noTerminalLastRow;
    if (size.rows == 0) return unknownSizeLastRow;
    return clampByte(size.rows - 1);
}

void HostMachine::writeStandardOutput(std::string_view bytes) { standardOutput.write(bytes); }

void HostMachine::writeConsole(std::string_view bytes) {
    // Both channels may reach the same screen: what went to standard output comes first.
    standardOutput.flush();
    console.write(bytes);
    console.flush();
}

HeapFigures HostMachine::heapFigures() {
    // The C library knows the free bytes it holds (fordblks) and the free block at the top of
    // its heap (keepcost), the one block certain to be contiguous.
    struct mallinfo2 info = ::mallinfo2();
    HeapFigures figures;
    figures.memAvail = info.fordblks;
    figures.maxAvail = info.keepcost < info.fordblks ? info.keepcost : info.fordblks;
    return figures;
}

namespace {

// The line that tells what a run found beyond its exit code, or nothing. Path is the
// program's, in code page 437, and goes out as the program's text does.
std::string noteText(const RunNote& note) {
    switch (note.kind) {
        case RunNote::Kind::noSuchDirectory: return note.path + ": no such directory";
        case RunNote::Kind::noEntryMatched: return "no entry matched " + note.path;
        case RunNote::Kind::none: break;
    }
    return std::string();
}

}  // namespace

// Whether a run without --long-names missed what it would have found with it.
bool HostMachine::longNamesWouldFind(const RunNote& note) {
    return !setup.longNames && longNamesFind(note);
}

bool HostMachine::longNamesFind(const RunNote& note) {
    if (note.kind == RunNote::Kind::none || note.wholePath.size() < 3) return false;
    auto drive0 = static_cast<std::uint8_t>(note.wholePath[0] - 'A');
    std::string refusal;
    const VolumeGeometry* geometry = drives.geometry(drive0, refusal);
    if (geometry == nullptr) return false;
    DriveTableSource source(drives, drive0);
    return host::longNamesWouldFind(source, volumeLayout(*geometry), note, *setup.codePage);
}

void HostMachine::programEnd(int code, const RunNote& note) {
    exitCode = code;
    ended = true;
    bool written = standardOutput.finish();
    if (std::string text = noteText(note); !text.empty()) {
        if (longNamesWouldFind(note)) text += longNamesHint;
        programTextLine(text);
    }
    if (!written) {
        hostLine(std::string("cannot write standard output: ") + std::strerror(standardOutput.failure()));
    }
    terminal.close();
    std::string failure;
    bool closed = drives.closeAll(failure);
    if (!closed) hostLine(failure.empty() ? "a drive could not be written back" : failure);
    console.finish();
    // A drive that could not be written back outweighs lost output: only it leaves the disk
    // with part of the changes.
    if (exitCode == exitcode::success && !closed) exitCode = exitcode::diskFailure;
    if (exitCode == exitcode::success && !written) exitCode = exitcode::outputFailure;
}

}  // namespace stampel::host
