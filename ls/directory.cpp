#include "ls/directory.h"

#include <algorithm>

#include "base/cp437.h"
#include "base/le.h"
#include "fat/long_name_assembler.h"

namespace stampel::host::ls {

namespace {

using entry::deletedMarker;
using entry::escapedE5;

std::string utf16ToUtf8(std::u16string_view units) {
    constexpr char32_t replacement = 0xFFFD;
    std::string out;
    for (std::size_t i = 0; i < units.size() && units[i] != 0; ++i) {
        char32_t u = units[i];
        bool high = u >= 0xD800 && u < 0xDC00;
        bool low = u >= 0xDC00 && u < 0xE000;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            u = 0x10000 + ((u - 0xD800) << 10) + (char32_t{units[i + 1]} - 0xDC00);
            ++i;
        } else if (high || low) {
            u = replacement;
        }
        if (u < 0x20 || u == 0x7F) {
            // A control character shows as its code page 437 picture, never reaches a terminal.
            out += cp437Glyph(static_cast<std::uint8_t>(u));
            continue;
        }
        if (u >= 0x80 && u < 0xA0) u = replacement;  // C1 controls
        appendUtf8(out, u);
    }
    return out;
}

ListedEntry decodeShortEntry(std::span<const std::uint8_t> e) {
    ListedEntry entry;
    std::copy_n(e.begin() + entry::name, entry::nameLength, entry.name.begin());
    if (entry.name[0] == escapedE5) entry.name[0] = deletedMarker;
    entry.attributes = load8(e, entry::attribute);
    entry.caseFlags = load8(e, entry::caseFlags);
    entry.time = load16(e, entry::time);
    entry.date = load16(e, entry::date);
    entry.creationHundredths = load8(e, entry::creationHundredths);
    entry.creationTime = load16(e, entry::creationTime);
    entry.creationDate = load16(e, entry::creationDate);
    entry.accessDate = load16(e, entry::accessDate);
    entry.firstCluster = load16(e, entry::firstCluster);
    entry.firstClusterHigh = load16(e, entry::firstClusterHigh);
    entry.size = load32(e, entry::fileSize);
    return entry;
}

}  // namespace

DirectoryContents readDirectory(fat::DirectoryReader& reader, std::uint32_t firstCluster) {
    DirectoryContents contents;
    fat::LongNameAssembler longNames;
    fat::DirectoryEnd end = reader.read(firstCluster, [&](std::span<const std::uint8_t> e) {
        bool named = longNames.feed(e);
        if (load8(e, entry::name) == deletedMarker || fat::isLongNameSlot(load8(e, entry::attribute))) {
            return true;
        }
        ListedEntry listed = decodeShortEntry(e);
        if (named) listed.longName = utf16ToUtf8(longNames.name());
        contents.entries.push_back(std::move(listed));
        return true;
    });
    using Kind = fat::DirectoryEnd::Kind;
    const fat::VolumeLayout& layout = reader.layout();
    switch (end.kind) {
    case Kind::readFailed:
        contents.readFailed = true;
        contents.problem = (firstCluster == 0 && !layout.rootIsChain() ? "root directory sector "
                                                                        : "cluster ") +
                           std::to_string(end.at) + ": " + end.failure;
        break;
    case Kind::fatUnreadable:
        contents.readFailed = true;
        contents.problem = "FAT sectors from " + std::to_string(layout.fatInUseSector()) + ": " + end.failure;
        break;
    case Kind::chainBroken:
        contents.problem = "cluster chain broken at entry " + std::to_string(end.at);
        break;
    case Kind::chainLoops:
        contents.problem = "cluster chain loops back to cluster " + std::to_string(end.at);
        break;
    case Kind::endMarker:
    case Kind::exhausted:
    case Kind::stopped:
        break;
    }
    return contents;
}

}  // namespace stampel::host::ls
