#include "support/scripted_machine.h"

#include "support/memory_source.h"

#include <algorithm>
#include <stdexcept>

namespace stampel::test {

void ScriptedMachine::mapDrive(char letter, std::vector<std::uint8_t> image) {
    Drive d;
    std::string reason;
    if (!host::decodeBootSector(image, d.geometry, reason)) throw std::runtime_error(reason);
    d.image = std::move(image);
    auto drive0 = static_cast<std::uint8_t>(letter - 'A');
    d.extended = host::buildExtendedParameterBlock(d.geometry, drive0);
    drives[drive0] = std::move(d);
}

std::array<std::uint8_t, extdpb::bufferSize>& ScriptedMachine::extendedBlock(char letter) {
    return drives.at(static_cast<std::uint8_t>(letter - 'A')).extended;
}

bool ScriptedMachine::isFat32(std::uint8_t drive0) const {
    auto it = drives.find(drive0);
    return it != drives.end() && it->second.geometry.isFat32();
}

std::vector<std::uint8_t>& ScriptedMachine::image(char letter) {
    return drives.at(static_cast<std::uint8_t>(letter - 'A')).image;
}

const std::uint8_t* ScriptedMachine::driveParameterBlock(DriveNumber drive) {
    if (drive == currentDriveNumber) return nullptr;
    auto it = drives.find(static_cast<std::uint8_t>(drive.value - 1));
    // No DOS describes a FAT32 drive in the classic block.
    if (it == drives.end() || it->second.geometry.isFat32()) return nullptr;
    it->second.block = host::buildParameterBlock(it->second.geometry, it->first,
                                                 static_cast<std::uint8_t>(version & 0xFF));
    return it->second.block.data();
}

DosCallResult ScriptedMachine::extendedDriveParameterBlock(DriveNumber drive,
                                                          std::span<std::uint8_t> buffer) {
    extendedCalls.push_back(drive.value);
    if (!hasExtendedCalls(version)) return DosCallResult{false, 1};
    std::uint8_t d = drive == currentDriveNumber ? current : static_cast<std::uint8_t>(drive.value - 1);
    auto it = drives.find(d);
    if (it == drives.end()) return DosCallResult{false, 15};
    if (buffer.size() < it->second.extended.size()) return DosCallResult{false, 24};
    std::copy(it->second.extended.begin(), it->second.extended.end(), buffer.begin());
    return DosCallResult{true, 0};
}

bool ScriptedMachine::countryInfo(std::array<std::uint8_t, 44>& buffer) {
    if (!dateFormat) return false;
    buffer.fill(0);
    buffer[0] = static_cast<std::uint8_t>(*dateFormat & 0xFF);
    buffer[1] = static_cast<std::uint8_t>(*dateFormat >> 8);
    return true;
}

FindResult ScriptedMachine::findFirst(std::string_view path, std::uint8_t) {
    findQueries.emplace_back(path);
    auto it = findAnswers.find(std::string(path));
    if (it == findAnswers.end()) return FindResult{false, 0, 0, 2};
    return it->second;
}

bool ScriptedMachine::currentDirectory(DriveNumber drive, std::string& path) {
    std::uint8_t d = drive == currentDriveNumber ? static_cast<std::uint8_t>(current + 1) : drive.value;
    if (drives.find(static_cast<std::uint8_t>(d - 1)) == drives.end() && !currentDirs.count(d)) {
        return false;
    }
    auto it = currentDirs.find(d);
    path = it == currentDirs.end() ? "" : it->second;
    return true;
}

TransferResult ScriptedMachine::transfer(TransferRecord record, std::uint8_t* buffer) {
    record.buffer = buffer;
    transfers.push_back(record);
    if (failTransfer && *failTransfer == transfers.size()) return TransferResult{false, failWord};
    // INT 25h and 26h refuse a FAT32 drive; only the extended request reaches it.
    if (!record.extendedForm && isFat32(record.drive)) return TransferResult{false, 0x0207};
    auto it = drives.find(record.drive);
    if (it == drives.end()) return TransferResult{false, 0x01};
    Drive& d = it->second;
    std::size_t bps = d.geometry.bytesPerSector;
    std::uint64_t offset = std::uint64_t{record.firstSector} * bps;
    std::uint64_t length = std::uint64_t{record.count} * bps;
    if (std::uint64_t{record.firstSector} + record.count > d.geometry.totalSectors ||
        offset + length > d.image.size()) {
        return TransferResult{false, 0x0408};
    }
    auto at = d.image.begin() + static_cast<std::ptrdiff_t>(offset);
    if (record.write) {
        std::copy_n(buffer, length, at);
    } else {
        std::copy_n(at, length, buffer);
    }
    return TransferResult{true, 0};
}

TransferResult ScriptedMachine::absoluteRead(DriveIndex drive, std::uint16_t count,
                                             std::uint16_t firstSector, std::uint8_t* buffer) {
    return transfer(TransferRecord{false, false, false, 0, drive.value, firstSector, count}, buffer);
}

TransferResult ScriptedMachine::absoluteWrite(DriveIndex drive, std::uint16_t count,
                                              std::uint16_t firstSector, const std::uint8_t* buffer) {
    return transfer(TransferRecord{true, false, false, 0, drive.value, firstSector, count},
                    const_cast<std::uint8_t*>(buffer));
}

TransferResult ScriptedMachine::absoluteReadPacket(DriveIndex drive, const SectorPacket& p) {
    return transfer(TransferRecord{false, true, false, 0, drive.value, p.firstSector, p.count}, p.buffer);
}

TransferResult ScriptedMachine::absoluteWritePacket(DriveIndex drive, const SectorPacket& p) {
    return transfer(TransferRecord{true, true, false, 0, drive.value, p.firstSector, p.count}, p.buffer);
}

// The extended request numbers drives from 1 (A:); the record keeps them from 0 like the others.
TransferResult ScriptedMachine::extendedAbsoluteTransfer(DriveNumber drive, std::uint16_t mode,
                                                         const SectorPacket& p) {
    bool write = (mode & extendedio::write) != 0;
    auto drive0 = static_cast<std::uint8_t>(drive == currentDriveNumber ? 0xFF : drive.value - 1);
    return transfer(TransferRecord{write, true, true, mode, drive0, p.firstSector, p.count}, p.buffer);
}

fat::ClusterTies* ScriptedMachine::tiesOf(std::uint8_t drive0) {
    auto it = drives.find(drive0);
    if (it == drives.end()) return nullptr;
    Drive& d = it->second;
    if (d.ties == nullptr) {
        d.source = std::make_shared<MemorySectorSource>(d.image, d.geometry.bytesPerSector);
        d.reader = std::make_shared<fat::DirectoryReader>(*d.source, host::volumeLayout(d.geometry));
        d.ties = std::make_shared<fat::ClusterTies>(*d.reader);
    }
    return d.ties.get();
}

std::uint8_t ScriptedMachine::clusterPredecessors(DriveIndex drive, std::uint32_t cluster) {
    fat::ClusterTies* t = tiesOf(drive.value);
    return t == nullptr ? 0 : static_cast<std::uint8_t>(t->predecessors(cluster));
}

bool ScriptedMachine::clusterNamed(DriveIndex drive, std::uint32_t cluster) {
    fat::ClusterTies* t = tiesOf(drive.value);
    return t != nullptr && t->named(cluster);
}

KeyPress ScriptedMachine::readKey() {
    ++keysRead;
    if (keys.empty()) return KeyPress{0, 0};
    KeyPress k = keys.front();
    keys.pop_front();
    return k;
}

void ScriptedMachine::writeStandardOutput(std::string_view bytes) {
    out.append(bytes);
    both.append(bytes);
}

void ScriptedMachine::writeConsole(std::string_view bytes) {
    con.append(bytes);
    both.append(bytes);
}

std::vector<std::string> outputLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

}  // namespace stampel::test
