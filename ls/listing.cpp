/*
 * Finds what a path names on a FAT volume and passes it to a sink, while problems go to err as
 * text. listVolume makes the sink and a Lister, whose run walks the path from the root, reading
 * one directory per step, and hands the last one to listTree. From there listTree and enter call
 * each other down the tree, and a set of first clusters keeps a looping chain of directories from
 * being listed without end. A failed read on the way along the path ends the run; one met in the
 * tree only marks the status, and the listing goes on.
 */
#include "ls/listing.h"

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "ls/directory.h"
#include "ls/format.h"
#include "ls/listing_sink.h"
#include "ls/volume_heading.h"

namespace stampel::host::ls {

namespace {

// Deeper than any real volume; stops a hostile image from exhausting the stack.
constexpr int maxDepth = 128;

// Empty parts are dropped, so leading, doubled and trailing separators make no difference:
// "\A//B\" gives A and B. Both "" and "\" give no parts, which run takes as the root.
std::vector<std::string> splitPath(std::string_view path) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

// Only a to z are folded; other bytes must match exactly. The sizes are compared first because
// std::equal with three iterators would read past the end of a shorter b.
bool sameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

// A volume label is neither file nor directory, so a path cannot name it. An empty long name means
// there is none and is not compared.
bool nameMatches(const ListedEntry& e, std::string_view wanted) {
    if (e.isVolumeLabel()) return false;
    return sameIgnoringAsciiCase(shortDisplayName(e), wanted) ||
           (!e.longName.empty() && sameIgnoringAsciiCase(e.longName, wanted));
}

VolumeFacts volumeFacts(fat::SectorSource& source, const fat::VolumeLayout& layout) {
    VolumeFacts facts;
    facts.type = layout.isFat32() ? "FAT32" : layout.type == fat::FatType::fat16 ? "FAT16" : "FAT12";
    facts.names = volumeNames(source, layout);
    return facts;
}

class Lister {
public:
    Lister(fat::SectorSource& source, const fat::VolumeLayout& layout, ListingSink& sink, std::ostream& err)
        : reader(source, layout), sink(sink), err(err) {
        // A FAT32 root is a chain too: a directory that leads back to it is not listed again.
        if (layout.rootIsChain()) listed.insert(layout.rootCluster);
    }

    int run(std::string_view path, bool recursive);

private:
    struct Place {
        std::uint32_t cluster;  // 0: the root
        std::string shown;      // "\SUB\DEEP", "" for the root
    };

    DirectoryContents read(std::uint32_t cluster) { return readDirectory(reader, cluster); }
    std::uint32_t clusterOf(const ListedEntry& e) const {
        return reader.layout().firstClusterOf(e.firstCluster, e.firstClusterHigh);
    }
    bool isDataCluster(std::uint32_t cluster) const { return reader.layout().isDataCluster(cluster); }
    bool report(const Place& place, const DirectoryContents& contents);
    void heading(const Place& place) { sink.directory(place.shown.empty() ? "\\" : place.shown); }
    void listTree(const Place& place, const DirectoryContents& contents, bool recursive, int depth);
    void enter(const Place& parent, const ListedEntry& e, int depth);

    fat::DirectoryReader reader;
    ListingSink& sink;
    std::ostream& err;
    // First clusters of the directories listed so far. insert both tests and records, so two
    // entries that share a cluster are listed through the first one only.
    std::set<std::uint32_t> listed;
    int result = status::success;
};

// Returns false when the read failed. run stops on that; listTree ignores it, so subdirectories
// found before the failure are still entered. The status is never set back to success.
bool Lister::report(const Place& place, const DirectoryContents& contents) {
    if (!contents.problem.empty()) {
        err << "stampel-ls: " << (place.shown.empty() ? "\\" : place.shown) << ": "
            << contents.problem << '\n';
    }
    if (contents.readFailed) result = status::readFailure;
    return !contents.readFailed;
}

// All entries go to the sink before the first subdirectory is entered, because the sink counts an
// entry to the directory last begun. Dot entries are passed over, as they lead back to the
// directory itself and its parent.
void Lister::listTree(const Place& place, const DirectoryContents& contents, bool recursive,
                      int depth) {
    heading(place);
    for (const ListedEntry& e : contents.entries) sink.entry(e);
    report(place, contents);
    if (!recursive) return;
    for (const ListedEntry& e : contents.entries) {
        if (e.isDirectory() && !e.isVolumeLabel() && !e.isDotEntry()) enter(place, e, depth + 1);
    }
}

void Lister::enter(const Place& parent, const ListedEntry& e, int depth) {
    const std::uint32_t cluster = clusterOf(e);
    Place place{cluster, parent.shown + "\\" + shortDisplayName(e)};
    auto problem = [&](const std::string& text) {
        err << "stampel-ls: " << place.shown << ": " << text << '\n';
    };
    // Cluster 0 must be stopped here too: read(0) would list the root under this directory's name.
    if (!isDataCluster(cluster)) {
        problem("first cluster " + std::to_string(cluster) + " is no data cluster, not entered");
        return;
    }
    if (!listed.insert(cluster).second) {
        problem("cluster " + std::to_string(cluster) + " already listed, not entered again");
        return;
    }
    if (depth > maxDepth) {
        problem("more than " + std::to_string(maxDepth) + " levels deep, not entered");
        return;
    }
    listTree(place, read(cluster), true, depth);
}

int Lister::run(std::string_view path, bool recursive) {
    std::vector<Place> trail{Place{0, ""}};
    DirectoryContents contents = read(0);
    std::vector<std::string> parts = splitPath(path);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!report(trail.back(), contents)) return result;
        const std::string& part = parts[i];
        if (part == ".") continue;
        // Goes back along the path as walked, not through the entry on disk, so "\A\..\B" rereads
        // the root and looks there for B. At the root itself ".." is looked up like any other
        // name.
        if (part == ".." && trail.size() > 1) {
            trail.pop_back();
            contents = read(trail.back().cluster);
            continue;
        }
        auto found = std::find_if(contents.entries.begin(), contents.entries.end(),
                                  [&](const ListedEntry& e) { return nameMatches(e, part); });
        if (found == contents.entries.end()) {
            err << "stampel-ls: " << path << ": no such file or directory\n";
            return status::refused;
        }
        if (!found->isDirectory()) {
            // A file may only be the last part. It is then listed alone, under the heading of the
            // directory that holds it.
            if (i + 1 != parts.size()) {
                err << "stampel-ls: " << path << ": not a directory\n";
                return status::refused;
            }
            heading(trail.back());
            sink.entry(*found);
            return result;
        }
        // ".." of a first-level directory names the root with cluster 0.
        std::uint32_t cluster = clusterOf(*found);
        if (cluster != 0 && !isDataCluster(cluster)) {
            err << "stampel-ls: " << path << ": first cluster " << cluster << " is no data cluster\n";
            return status::refused;
        }
        // found points into contents, so the cluster and the name must be taken before the next
        // line replaces contents.
        trail.push_back(Place{cluster, cluster == 0 ? "" : trail.back().shown + "\\" + shortDisplayName(*found)});
        contents = read(cluster);
    }
    // Cluster 0 is not recorded: a FAT32 root is already in the set by its real cluster, and a
    // fixed root has none.
    if (trail.back().cluster != 0) listed.insert(trail.back().cluster);
    // The trail's length is the depth, with the root as 1: "\A\B" starts at 3, so a long path uses
    // up part of maxDepth.
    listTree(trail.back(), contents, recursive, static_cast<int>(trail.size()));
    return result;
}

}  // namespace

int listVolume(fat::SectorSource& source, const fat::VolumeLayout& layout, std::string_view path,
               ListOptions options, std::ostream& out, std::ostream& err) {
    // With options.json set, the caller must have checked jsonAvailable first: a build without
    // JSON gives a null sink, and it is dereferenced below.
    std::unique_ptr<ListingSink> sink =
        options.json ? jsonSink(out, volumeFacts(source, layout))
                     : textSink(out, options.longForm, options.volumeHeading);
    Lister lister(source, layout, *sink, err);
    int result = lister.run(path, options.recursive);
    // A path that names nothing lists nothing: no document either.
    if (result != status::refused) sink->finish();
    return result;
}

}  // namespace stampel::host::ls
