#include "host/drive_table.h"

namespace stampel::host {

class Volume {};

bool parseDriveOption(std::string_view, char&, DriveSpec&, std::string& error) {
    error = "not yet";
    return false;
}

DriveTable::DriveTable() = default;
DriveTable::~DriveTable() = default;
void DriveTable::map(char letter, DriveSpec spec) {
    drives[static_cast<std::uint8_t>(letter - 'A')] = Entry{std::move(spec), nullptr};
}
bool DriveTable::anyMapped() const { return !drives.empty(); }
bool DriveTable::isMapped(std::uint8_t drive0) const { return drives.count(drive0) != 0; }
const std::uint8_t* DriveTable::parameterBlock(std::uint8_t, std::uint8_t, std::string& refusal) {
    refusal = "not yet";
    return nullptr;
}
TransferResult DriveTable::read(std::uint8_t, std::uint32_t, std::uint16_t, std::uint8_t*) {
    return TransferResult{false, 0x01};
}
TransferResult DriveTable::write(std::uint8_t, std::uint32_t, std::uint16_t, const std::uint8_t*) {
    return TransferResult{false, 0x01};
}
FindResult DriveTable::findFirst(std::uint8_t, const std::vector<std::string>&, std::string_view,
                                 std::uint8_t) {
    return FindResult{false, 0, 0, 3};
}
bool DriveTable::closeAll(std::string&) { return true; }

}  // namespace stampel::host
