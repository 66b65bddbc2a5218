#pragma once
// The Linux stand-in for DOS and the BIOS: drives from the drive table, the clock and country
// from the options, keys from the controlling terminal, text to standard output and standard
// error.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "base/code_page.h"
#include "host/dos_path.h"
#include "host/dos_version.h"
#include "host/host_clock.h"
#include "host/output_channel.h"
#include "host/stamp_write_back.h"
#include "host/terminal.h"
#include "image/drive_table.h"
#include "machine/machine.h"

namespace stampel::host {

struct HostSetup {
    std::string commandTail;  // in codePage, at most 127 bytes
    std::string programPath;
    std::uint8_t dosMajor = defaultDosMajor;
    std::uint8_t dosMinor = defaultDosMinor;
    std::optional<DosDateTime> fixedClock;  // none: the host's local time
    std::optional<std::uint16_t> dateFormat;  // none: the locale's, read when first asked
    std::uint8_t currentDrive0 = 2;
    bool allStamps = false;       // --all-stamps
    const CodePage* codePage = &dosCodePage();  // of the program's texts; outlives the machine
    bool longNames = false;       // --long-names
    std::map<std::uint8_t, DirectoryPath> currentDirectories;  // by drive, 0 = A:
    std::string terminalPath = "/dev/tty";
    int outputFd = 1;   // standard output
    int consoleFd = 2;  // the console device
};

class HostMachine : public Machine {
public:
    HostMachine(HostSetup setup, DriveTable& drives);
    ~HostMachine() override;

    std::string commandTail() override { return setup.commandTail; }
    // The program sees its path in its code page, like every other text of its own.
    std::string programPath() override { return setup.codePage->fromUtf8(setup.programPath); }
    std::uint16_t dosVersion() override;
    const std::uint8_t* driveParameterBlock(DriveNumber drive) override;
    DosCallResult extendedDriveParameterBlock(DriveNumber drive, std::span<std::uint8_t> buffer) override;
    DosDate date() override { return clock().date; }
    DosTime time() override { return clock().time; }
    bool countryInfo(std::array<std::uint8_t, 44>& buffer) override;
    FindResult findFirst(std::string_view path, std::uint8_t attributes) override;
    DriveIndex currentDrive() override { return DriveIndex{setup.currentDrive0}; }
    bool currentDirectory(DriveNumber drive, std::string& path) override;
    TransferResult absoluteRead(DriveIndex drive, std::uint16_t count, std::uint16_t firstSector,
                                std::uint8_t* buffer) override;
    TransferResult absoluteWrite(DriveIndex drive, std::uint16_t count, std::uint16_t firstSector,
                                 const std::uint8_t* buffer) override;
    TransferResult absoluteReadPacket(DriveIndex drive, const SectorPacket& packet) override;
    TransferResult absoluteWritePacket(DriveIndex drive, const SectorPacket& packet) override;
    TransferResult extendedAbsoluteTransfer(DriveNumber drive, std::uint16_t mode,
                                            const SectorPacket& packet) override;
    std::uint8_t clusterPredecessors(DriveIndex drive, std::uint32_t cluster) override;
    bool clusterNamed(DriveIndex drive, std::uint32_t cluster) override;
    KeyPress readKey() override;
    std::uint8_t videoColumns() override;
    std::uint8_t lastTextRow() override;
    void writeStandardOutput(std::string_view bytes) override;
    void writeConsole(std::string_view bytes) override;
    HeapFigures heapFigures() override;
    void programEnd(int exitCode, const RunNote& note) override;

    // Whether each directory that --cd names is on its drive; false after a line that names
    // the first missing one (A:\NODIR). DOS never has a missing current directory, and a run
    // from one would walk nothing or, for a target that leaves it, another directory. A drive
    // that does not open is left to the program, which says why.
    bool currentDirectoriesExist();
    // Whether keys can be read: /c needs a terminal.
    bool hasTerminal() const { return terminal.available(); }

    // The exit code the process ends with: programEnd's, or 2 when what the run wrote could not
    // all be put out (standard output or a drive).
    int finalExitCode() const { return exitCode; }

private:
    const DosDateTime& clock();
    bool longNamesWouldFind(const RunNote& note);
    // Whether the note's path leads, by 8.3 or long names, where it names (host/long_name_hint.h).
    bool longNamesFind(const RunNote& note);
    // Writes "stampel: " and text as one line on the console, once per drive.
    void reportDrive(std::uint8_t drive0, const std::string& text);
    void hostLine(const std::string& text);
    // "stampel: " and text, which is the program's (code page 437), as one line on the console.
    void programTextLine(std::string_view text);
    bool checkMapped(std::uint8_t drive0);
    // The drive's parameter block, opening it on first use; nullptr after saying why not.
    const std::uint8_t* openDrive(std::uint8_t drive0);
    // Whether the drive's volume opens, of any FAT type; false after saying why not.
    bool volumeOpens(std::uint8_t drive0);
    // A FAT32 volume under a DOS that reaches it (7.10 and later).
    bool isReachedFat32(std::uint8_t drive0);
    // Whether the drive of the walk takes the run's writes; false after saying why not.
    bool walkDriveWritable(std::uint8_t drive0);
    TransferResult explainWrite(std::uint8_t drive0, TransferResult result);
    // INT 25h and 26h refuse a FAT32 drive under DOS 7.10.
    bool classicTransferRefused(std::uint8_t drive0);
    TransferResult readAndKeep(std::uint8_t drive0, std::uint32_t first, std::uint16_t count, std::uint8_t* buffer);
    // Writes what the disk holds now with the program's stamp changes (host/stamp_write_back.h).
    TransferResult writeStampChanges(std::uint8_t drive0, std::uint32_t first, std::uint16_t count,
                                     const std::uint8_t* buffer);
    std::uint8_t driveOf(DriveNumber drive) const;

    HostSetup setup;
    DriveTable& drives;
    Terminal terminal;
    OutputChannel standardOutput;
    OutputChannel console;
    std::optional<DosDateTime> clockReading;
    std::set<std::uint8_t> reported;
    StampWriteBack writeBack;
    int exitCode = 0;
    bool ended = false;
    void (*previousPipeAction)(int) = nullptr;
};

}  // namespace stampel::host
