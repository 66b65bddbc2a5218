#pragma once
// An in-process machine for tests: drives backed by images in memory, a fixed clock and country
// answer, keys handed out from a queue, captured output, and a transfer that fails on purpose.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fat/cluster_ties.h"
#include "image/boot_sector.h"
#include "machine/machine.h"

namespace stampel::test {

struct TransferRecord {
    bool write = false;
    bool packetForm = false;
    bool extendedForm = false;  // INT 21h AX=7305h, with its mode word
    std::uint16_t mode = 0;
    std::uint8_t drive = 0;
    std::uint32_t firstSector = 0;
    std::uint16_t count = 0;
    const std::uint8_t* buffer = nullptr;  // the program's
};

class ScriptedMachine : public Machine {
public:
    // Configuration, set freely by tests before the run.
    std::string tail;
    std::string program = "C:\\STAMPEL.EXE";
    std::uint16_t version = 0x0A07;  // 7.10
    DosDate today{1998, 11, 3};
    DosTime now{9, 5, 7, 0};
    std::optional<std::uint16_t> dateFormat = 1;  // nullopt: the country call fails
    std::uint8_t current = 2;                      // C:
    std::map<std::uint8_t, std::string> currentDirs;  // by drive number 1 = A:
    std::map<std::string, FindResult> findAnswers;     // by path as asked; others: error 2
    std::deque<KeyPress> keys;                         // exhausted: Ctrl+Break (0, 0)
    std::uint8_t columns = 80;
    std::uint8_t lastRow = 100;
    HeapFigures heap{123456, 234567};

    // Fails the n-th transfer (1-based, counting reads and writes) with errorWord.
    std::optional<std::size_t> failTransfer;
    std::uint16_t failWord = 0x0B;

    // Maps drive letter to an image; the parameter block is built from its boot sector.
    void mapDrive(char letter, std::vector<std::uint8_t> image);
    std::vector<std::uint8_t>& image(char letter);
    // What the extended call answers for the drive; built from the boot sector by mapDrive,
    // free for a test to change.
    std::array<std::uint8_t, extdpb::bufferSize>& extendedBlock(char letter);
    std::vector<std::uint8_t> extendedCalls;  // drive numbers asked for the extended block

    // What the program did.
    std::string out;       // standard output, raw bytes
    std::string con;       // console device, raw bytes
    std::string both;      // both channels interleaved in order
    std::vector<TransferRecord> transfers;
    std::vector<std::string> findQueries;
    int keysRead = 0;
    std::optional<int> endedWith;
    RunNote endNote;

    std::string commandTail() override { return tail.substr(0, 127); }
    std::string programPath() override { return program; }
    std::uint16_t dosVersion() override { return version; }
    const std::uint8_t* driveParameterBlock(DriveNumber drive) override;
    DosCallResult extendedDriveParameterBlock(DriveNumber drive, std::span<std::uint8_t> buffer) override;
    DosDate date() override { return today; }
    DosTime time() override { return now; }
    bool countryInfo(std::array<std::uint8_t, 44>& buffer) override;
    FindResult findFirst(std::string_view path, std::uint8_t attributes) override;
    DriveIndex currentDrive() override { return DriveIndex{current}; }
    bool currentDirectory(DriveNumber drive, std::string& path) override;
    TransferResult absoluteRead(DriveIndex drive, std::uint16_t count, std::uint16_t firstSector,
                                std::uint8_t* buffer) override;
    TransferResult absoluteWrite(DriveIndex drive, std::uint16_t count, std::uint16_t firstSector,
                                 const std::uint8_t* buffer) override;
    TransferResult absoluteReadPacket(DriveIndex drive, const SectorPacket& packet) override;
    TransferResult absoluteWritePacket(DriveIndex drive, const SectorPacket& packet) override;
    TransferResult extendedAbsoluteTransfer(DriveNumber drive, std::uint16_t mode,
                                            const SectorPacket& packet) override;
    // As the host answers: from the drive's image, read at the first question.
    std::uint8_t clusterPredecessors(DriveIndex drive, std::uint32_t cluster) override;
    bool clusterNamed(DriveIndex drive, std::uint32_t cluster) override;
    KeyPress readKey() override;
    std::uint8_t videoColumns() override { return columns; }
    std::uint8_t lastTextRow() override { return lastRow; }
    void writeStandardOutput(std::string_view bytes) override;
    void writeConsole(std::string_view bytes) override;
    HeapFigures heapFigures() override { return heap; }
    void programEnd(int exitCode, const RunNote& note) override {
        endedWith = exitCode;
        endNote = note;
    }

private:
    struct Drive {
        std::vector<std::uint8_t> image;
        host::VolumeGeometry geometry;
        std::array<std::uint8_t, dpb::size> block{};
        std::array<std::uint8_t, extdpb::bufferSize> extended{};
        std::shared_ptr<fat::ClusterTies> ties;
        std::shared_ptr<fat::SectorSource> source;
        std::shared_ptr<fat::DirectoryReader> reader;
    };
    fat::ClusterTies* tiesOf(std::uint8_t drive0);
    TransferResult transfer(TransferRecord record, std::uint8_t* buffer);
    bool isFat32(std::uint8_t drive0) const;
    std::map<std::uint8_t, Drive> drives;  // by drive number 0 = A:
};

// Splits CR LF separated output into lines (the last piece is kept when it has no line end).
std::vector<std::string> outputLines(const std::string& text);

}  // namespace stampel::test
