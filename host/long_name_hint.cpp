#include "host/long_name_hint.h"

#include <set>
#include <string>
#include <vector>

#include "base/le.h"
#include "console/strings.h"
#include "fat/directory_reader.h"
#include "fat/entry.h"
#include "fat/long_name_assembler.h"
#include "walk/long_names.h"
#include "walk/name_pattern.h"

namespace stampel::host {

namespace {

namespace direntry = fat::entry;

// Deeper than any real tree; a hostile image cannot keep the search going.
constexpr std::size_t maxDepth = 64;

struct Candidate {
    std::uint32_t cluster = 0;
    bool isDirectory = false;
    bool isDot = false;
};

class Search {
public:
    Search(fat::SectorSource& source, const fat::VolumeLayout& layout, const RunNote& note,
           const CodePage& codePage)
        : reader(source, layout, fat::DirectoryReader::Reads::bySector), note(note), codePage(codePage) {}

    bool run() {
        std::string_view path = note.wholePath;
        std::string_view below = path.substr(std::min<std::size_t>(3, path.size()));
        std::vector<std::string> parts;
        while (!below.empty()) {
            std::string_view part = nextComponent(below);
            parts.emplace_back(part);
            below.remove_prefix(std::min(below.size(), part.size() + 1));
        }
        if (parts.empty()) return false;
        return within(0, parts, 0);
    }

private:
    // The entries of a directory that pattern matches, by 8.3 name or long name.
    std::vector<Candidate> matching(std::uint32_t cluster, const std::string& pattern) {
        std::vector<Candidate> found;
        ShortName shortPattern = makeNamePattern(pattern);
        fat::LongNameAssembler assembler;
        reader.read(cluster, [&](std::span<const std::uint8_t> entry) {
            bool named = assembler.feed(entry);
            std::uint8_t attributes = load8(entry, direntry::attribute);
            if (load8(entry, direntry::name) == direntry::deletedMarker || fat::isLongNameSlot(attributes)) {
                return true;
            }
            ShortName name;
            std::copy_n(entry.begin(), name.bytes.size(), name.bytes.begin());
            Text255 shown = named ? longNameText(assembler.name(), codePage)
                                  : upperCaseText(displayName(name).view());
            if (matchName(name, shortPattern) || matchLongName(shown.view(), pattern)) {
                bool directory = (attributes & direntry::directory) != 0 && (attributes & direntry::volumeLabel) == 0;
                found.push_back(Candidate{reader.layout().firstClusterOf(entry), directory,
                                          entry[direntry::name] == direntry::dotMarker});
            }
            return true;
        });
        return found;
    }

    // Whether parts[index] and those after it lead somewhere from the directory at cluster.
    bool within(std::uint32_t cluster, const std::vector<std::string>& parts, std::size_t index) {
        if (index >= maxDepth) return false;
        const bool last = index + 1 == parts.size();
        const bool target = last && note.kind == RunNote::Kind::noEntryMatched;
        for (const Candidate& c : matching(cluster, parts[index])) {
            if (target && (c.isDirectory || !note.directoriesOnly)) return true;
            if (target || !c.isDirectory || c.isDot || !enterable(c.cluster)) continue;
            if (last || within(c.cluster, parts, index + 1)) return true;
        }
        return target && note.recursive && below(cluster, parts[index], index);
    }

    // With /s: the pattern in any directory below.
    bool below(std::uint32_t cluster, const std::string& pattern, std::size_t depth) {
        if (depth >= maxDepth) return false;
        for (const Candidate& c : matching(cluster, "*")) {
            if (!c.isDirectory || c.isDot || !enterable(c.cluster)) continue;
            for (const Candidate& hit : matching(c.cluster, pattern)) {
                if (hit.isDirectory || !note.directoriesOnly) return true;
            }
            if (below(c.cluster, pattern, depth + 1)) return true;
        }
        return false;
    }

    bool enterable(std::uint32_t cluster) {
        return reader.layout().isDataCluster(cluster) && entered.insert(cluster).second;
    }

    fat::DirectoryReader reader;
    const RunNote& note;
    const CodePage& codePage;
    std::set<std::uint32_t> entered;
};

}  // namespace

bool longNamesWouldFind(fat::SectorSource& source, const fat::VolumeLayout& layout, const RunNote& note,
                        const CodePage& codePage) {
    if (note.kind == RunNote::Kind::none) return false;
    return Search(source, layout, note, codePage).run();
}

}  // namespace stampel::host
