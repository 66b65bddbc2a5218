#include "support/scripted_machine.h"

#include <algorithm>
#include <stdexcept>

namespace stampel::test {

void ScriptedMachine::mapDrive(char letter, std::vector<std::uint8_t> image) {
    Drive d;
    std::string reason;
    if (!host::decodeBootSector(image, d.geometry, reason)) throw std::runtime_error(reason);
    d.image = std::move(image);
    drives[static_cast<std::uint8_t>(letter - 'A')] = std::move(d);
}

std::vector<std::uint8_t>& ScriptedMachine::image(char letter) {
    return drives.at(static_cast<std::uint8_t>(letter - 'A')).image;
}

const std::uint8_t* ScriptedMachine::driveParameterBlock(DriveNumber drive) {
    if (drive == currentDriveNumber) return nullptr;
    auto it = drives.find(static_cast<std::uint8_t>(drive.value - 1));
    if (it == drives.end()) return nullptr;
    it->second.block = host::buildParameterBlock(it->second.geometry, it->first,
                                                 static_cast<std::uint8_t>(version & 0xFF));
    return it->second.block.data();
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

TransferResult ScriptedMachine::transfer(bool write, bool packet, std::uint8_t drive,
                                         std::uint32_t first, std::uint16_t count,
                                         std::uint8_t* buffer) {
    transfers.push_back(TransferRecord{write, packet, drive, first, count});
    if (failTransfer && *failTransfer == transfers.size()) return TransferResult{false, failWord};
    auto it = drives.find(drive);
    if (it == drives.end()) return TransferResult{false, 0x01};
    Drive& d = it->second;
    std::size_t bps = d.geometry.bytesPerSector;
    if (std::uint64_t{first} + count > d.geometry.totalSectors) return TransferResult{false, 0x0408};
    std::size_t offset = std::size_t{first} * bps;
    std::size_t length = std::size_t{count} * bps;
    if (write) {
        std::copy_n(buffer, length, d.image.begin() + static_cast<std::ptrdiff_t>(offset));
    } else {
        std::copy_n(d.image.begin() + static_cast<std::ptrdiff_t>(offset), length, buffer);
    }
    return TransferResult{true, 0};
}

TransferResult ScriptedMachine::absoluteRead(DriveIndex drive, std::uint16_t count,
                                             std::uint16_t firstSector, std::uint8_t* buffer) {
    return transfer(false, false, drive.value, firstSector, count, buffer);
}

TransferResult ScriptedMachine::absoluteWrite(DriveIndex drive, std::uint16_t count,
                                              std::uint16_t firstSector, const std::uint8_t* buffer) {
    return transfer(true, false, drive.value, firstSector, count, const_cast<std::uint8_t*>(buffer));
}

TransferResult ScriptedMachine::absoluteReadPacket(DriveIndex drive, const SectorPacket& p) {
    return transfer(false, true, drive.value, p.firstSector, p.count, p.buffer);
}

TransferResult ScriptedMachine::absoluteWritePacket(DriveIndex drive, const SectorPacket& p) {
    return transfer(true, true, drive.value, p.firstSector, p.count, p.buffer);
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
