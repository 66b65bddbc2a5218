#pragma once
// The drives that host options map to images, partitions inside images and block devices.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "disk/machine.h"

namespace stampel::host {

struct DriveSpec {
    enum class Where { automatic, partition, offset };
    std::string image;
    Where where = Where::automatic;
    unsigned partition = 0;      // 1-4 primary, 5 and up logical, with Where::partition
    std::uint64_t offset = 0;    // bytes, with Where::offset
};

// Parses the value of --drive: "L=IMAGE", "L=IMAGE@N" or "L=IMAGE@@OFFSET" (suffix K, M, G, or
// S for 512-byte sectors). False with a reason on a malformed value.
bool parseDriveOption(std::string_view value, char& letter, DriveSpec& spec, std::string& error);

class Volume;  // an opened image or device, defined by the implementation

class DriveTable {
public:
    DriveTable();
    ~DriveTable();
    DriveTable(const DriveTable&) = delete;
    DriveTable& operator=(const DriveTable&) = delete;

    void map(char letter, DriveSpec spec);  // letter A-Z, upper case
    bool anyMapped() const;
    bool isMapped(std::uint8_t drive0) const;

    // Opens the volume on first use and gives its parameter block in the layout of dosMajor;
    // nullptr, with a one-line reason (without the "stampel: " prefix), when it is refused.
    const std::uint8_t* parameterBlock(std::uint8_t drive0, std::uint8_t dosMajor,
                                       std::string& refusal);

    // Absolute transfers on an opened volume, with DOS's error words.
    TransferResult read(std::uint8_t drive0, std::uint32_t first, std::uint16_t count,
                        std::uint8_t* buffer);
    TransferResult write(std::uint8_t drive0, std::uint32_t first, std::uint16_t count,
                         const std::uint8_t* buffer);

    // First entry in the directory that directories (upper case, already free of "." and "..")
    // names, matching pattern the way DOS does, under the attribute mask. Sets dosError 2, 3 or
    // 18 on failure.
    FindResult findFirst(std::uint8_t drive0, const std::vector<std::string>& directories,
                         std::string_view pattern, std::uint8_t attributes);

    // Flushes and closes every opened volume; false with a reason when a flush failed.
    bool closeAll(std::string& failure);

private:
    struct Entry {
        DriveSpec spec;
        std::unique_ptr<Volume> volume;
    };
    std::map<std::uint8_t, Entry> drives;
};

}  // namespace stampel::host
