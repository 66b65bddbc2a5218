#pragma once
// One 32-byte FAT directory entry, seen in place inside a directory sector buffer. Fields are
// reached through their offsets and the little-endian helpers, never by casting a struct over
// the bytes. The program stores the time and date words; the host's --all-stamps adds the
// creation stamp and the last-access date.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/le.h"
#include "fat/entry.h"
#include "fat/volume_layout.h"
#include "walk/name_pattern.h"

namespace stampel {

namespace entry = fat::entry;

class DirEntry {
public:
    // bytes must be exactly one entry of a sector buffer.
    explicit DirEntry(std::span<std::uint8_t, entry::size> bytes) : raw(bytes) {}

    // The whole 32 bytes.
    std::span<const std::uint8_t, entry::size> bytes() const { return raw; }

    std::uint8_t firstByte() const { return raw[entry::name]; }
    bool isEnd() const { return firstByte() == entry::endMarker; }
    bool isDeleted() const { return firstByte() == entry::deletedMarker; }
    bool isDotEntry() const { return firstByte() == entry::dotMarker; }

    std::uint8_t attribute() const { return raw[entry::attribute]; }
    bool isDirectory() const { return (attribute() & entry::directory) != 0; }
    bool isVolumeLabel() const { return (attribute() & entry::volumeLabel) != 0; }
    bool isLongName() const { return fat::isLongNameSlot(attribute()); }

    // The 11 bytes of name and extension.
    std::span<const std::uint8_t, entry::nameLength> nameBytes() const {
        return raw.subspan<entry::name, entry::nameLength>();
    }

    ShortName name() const {
        ShortName n;
        for (std::size_t i = 0; i < entry::nameLength; ++i) n.bytes[i] = static_cast<char>(raw[i]);
        return n;
    }

    std::uint16_t time() const { return load16(raw, entry::time); }
    std::uint16_t date() const { return load16(raw, entry::date); }
    std::uint16_t firstCluster() const { return load16(raw, entry::firstCluster); }
    // FAT32 only: the high word of the first cluster (the drive's layout joins the two).
    std::uint16_t firstClusterHigh() const { return load16(raw, entry::firstClusterHigh); }

    std::uint8_t creationHundredths() const { return load8(raw, entry::creationHundredths); }
    std::uint16_t creationTime() const { return load16(raw, entry::creationTime); }
    std::uint16_t creationDate() const { return load16(raw, entry::creationDate); }
    std::uint16_t accessDate() const { return load16(raw, entry::accessDate); }

    // The only store the program itself makes into a directory sector.
    void setStamp(std::uint16_t newTime, std::uint16_t newDate) {
        store16(raw, entry::time, newTime);
        store16(raw, entry::date, newDate);
    }
    // The other stamps, stored only when the host asks for every stamp of an entry.
    void setCreationStamp(std::uint16_t newTime, std::uint16_t newDate, std::uint8_t hundredths) {
        store8(raw, entry::creationHundredths, hundredths);
        store16(raw, entry::creationTime, newTime);
        store16(raw, entry::creationDate, newDate);
    }
    void setAccessDate(std::uint16_t newDate) { store16(raw, entry::accessDate, newDate); }

private:
    std::span<std::uint8_t, entry::size> raw;
};

}  // namespace stampel
