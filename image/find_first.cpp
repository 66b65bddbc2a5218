#include "image/find_first.h"

#include "base/le.h"
#include "fat/directory_reader.h"
#include "fat/entry.h"
#include "image/volume.h"
#include "image/volume_source.h"

namespace stampel::host {

namespace direntry = fat::entry;

namespace {

constexpr std::uint8_t hiddenSystemDirectory = 0x16;

std::uint8_t upper(char c) {
    auto b = static_cast<std::uint8_t>(c);
    return b >= 'a' && b <= 'z' ? static_cast<std::uint8_t>(b - 'a' + 'A') : b;
}

void fillField(std::string_view text, std::uint8_t* field, std::size_t width) {
    for (std::size_t i = 0; i < width && i < text.size(); ++i) {
        if (text[i] == '*') {
            for (std::size_t j = i; j < width; ++j) field[j] = '?';
            return;
        }
        field[i] = upper(text[i]);
    }
}

}  // namespace

SearchName searchName(std::string_view pattern) {
    SearchName form;
    form.fill(' ');
    if (pattern == "." || pattern == "..") {
        for (std::size_t i = 0; i < pattern.size(); ++i) form[i] = '.';
        return form;
    }
    auto dot = pattern.find('.');
    fillField(pattern.substr(0, dot), form.data(), 8);
    if (dot != std::string_view::npos) fillField(pattern.substr(dot + 1), form.data() + 8, 3);
    return form;
}

bool nameFits(const SearchName& pattern, std::span<const std::uint8_t> entry) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        std::uint8_t b = entry[direntry::name + i];
        if (i == 0 && b == direntry::escapedE5) b = direntry::deletedMarker;
        if (pattern[i] != '?' && pattern[i] != b) return false;
    }
    return true;
}

bool attributesAllow(std::uint8_t attributes, std::uint8_t mask) {
    bool label = (attributes & direntry::volumeLabel) != 0;
    if (mask == direntry::volumeLabel) return label;
    if (label) return (mask & direntry::volumeLabel) != 0;
    return (attributes & hiddenSystemDirectory & ~mask) == 0;
}

bool isSearchable(std::span<const std::uint8_t> entry) {
    if (entry[direntry::name] == direntry::deletedMarker) return false;
    return !fat::isLongNameSlot(entry[direntry::attribute]);
}

FindResult findOnVolume(Volume& volume, const std::vector<std::string>& directories,
                        std::string_view pattern, std::uint8_t attributes) {
    VolumeSource source(volume);
    // A search stops at its first match: a sector at a time reads no more than it needs.
    fat::DirectoryReader reader(source, volumeLayout(volume.geometry()), fat::DirectoryReader::Reads::bySector);
    std::uint32_t cluster = 0;  // the root
    for (const std::string& component : directories) {
        SearchName name = searchName(component);
        bool found = false;
        fat::DirectoryEnd end = reader.read(cluster, [&](std::span<const std::uint8_t> entry) {
            std::uint8_t a = entry[direntry::attribute];
            if (!isSearchable(entry) || (a & direntry::volumeLabel) != 0 ||
                (a & direntry::directory) == 0 || !nameFits(name, entry)) {
                return true;
            }
            cluster = reader.layout().firstClusterOf(entry);
            found = true;
            return false;
        });
        // A directory entry that points at no cluster of the volume leads nowhere.
        if (end.failed() || !found || !reader.layout().isDataCluster(cluster)) {
            return FindResult{false, 0, 0, doserror::pathNotFound};
        }
    }
    SearchName wanted = searchName(pattern);
    FindResult result{false, 0, 0, doserror::noMoreFiles};
    fat::DirectoryEnd end = reader.read(cluster, [&](std::span<const std::uint8_t> entry) {
        if (!isSearchable(entry) || !attributesAllow(entry[direntry::attribute], attributes) ||
            !nameFits(wanted, entry)) {
            return true;
        }
        result = FindResult{true, load16(entry, direntry::time), load16(entry, direntry::date), 0};
        return false;
    });
    if (end.failed()) return FindResult{false, 0, 0, doserror::pathNotFound};
    return result;
}

}  // namespace stampel::host
