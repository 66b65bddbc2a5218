// The walk over one tree of files and directories on a fixture image: which entries each target
// names, the order of the lines, and what reaches the disk (with writes on and in preview mode).

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/le.h"
#include "fat/entry.h"
#include "support/files.h"
#include "support/fsck.h"
#include "support/walk_run.h"
#include "tools/fat_image.h"

namespace stampel {
namespace {


using test::FatImage;
using test::packedStamp;

// Byte offset in the image of the entry named dotted in directory dir.
std::size_t entryAt(const FatImage& img, FatImage::DirId dir, std::string_view dotted) {
    // The 11-byte form as stored on disk, so X.TXT is searched for as X, seven spaces and TXT.
    std::string name = test::entryName(dotted);
    const auto& g = img.geometry();
    // The root is one fixed run of sectors. A subdirectory gets one run per cluster, since the
    // clusters of its chain need not be adjacent.
    std::vector<std::pair<std::size_t, std::size_t>> runs;  // byte ranges of the directory
    if (dir == FatImage::root) {
        runs.emplace_back(std::size_t{img.firstRootSector()} * g.bytesPerSector,
                          std::size_t{img.rootSectorCount()} * g.bytesPerSector);
    } else {
        for (std::uint16_t c : img.clusters(dir)) {
            runs.emplace_back(std::size_t{img.firstSectorOfCluster(c)} * g.bytesPerSector,
                              std::size_t{g.sectorsPerCluster} * g.bytesPerSector);
        }
    }
    for (auto [start, length] : runs) {
        // Steps by whole 32-byte entries and compares just the 11 name bytes. The first match
        // wins, so names must be unique within a directory.
        for (std::size_t at = start; at < start + length; at += 32) {
            if (std::equal(name.begin(), name.end(), img.bytes().begin() + static_cast<std::ptrdiff_t>(at))) {
                return at;
            }
        }
    }
    // A misspelt fixture name stops the test here instead of giving a wrong offset.
    throw std::runtime_error("no entry " + std::string(dotted));
}

// The tree, with the entry offset of every path the walk can print.
struct Tree {
    FatImage img{test::floppy144()};
    // Keyed by the full path as printed, such as C:\WORK\SUB\.., so that expected lines and
    // expected changes come from the same list of paths.
    std::map<std::string, std::size_t> at;

    // The prefix is the printed path of dir with its closing backslash. It must agree with dir, as
    // nothing here checks it. The stamp is 08:15:20, so a change to noon shows.
    void file(FatImage::DirId dir, const std::string& prefix, const std::string& name, int day,
              std::uint8_t attributes = 0x20) {
        at[prefix + name] = img.addFile(dir, name, packedStamp(1995, 3, day, 8, 15, 20), attributes);
    }
    // addDirectory returns an id and not an offset, so the new entry is looked up by name in its
    // parent. The two dot entries are recorded as well, because the walk lists and changes them
    // like other entries.
    FatImage::DirId directory(FatImage::DirId parent, const std::string& prefix, const std::string& name,
                              int day) {
        FatImage::DirId id = img.addDirectory(parent, name, packedStamp(1994, 7, day, 17, 40, 2));
        at[prefix + name] = entryAt(img, parent, name);
        at[prefix + name + "\\."] = entryAt(img, id, ".");
        at[prefix + name + "\\.."] = entryAt(img, id, "..");
        return id;
    }
};

// Entries land on disk in the order of these calls, and the expected lines rely on that order.
// Each call has its own day number, so no two of these stamps carry the same date, and a mixed-up
// entry would show.
Tree buildTree() {
    Tree t;
    const auto root = FatImage::root;
    t.file(root, "C:\\", "MYDISK", 1, 0x08);
    t.file(root, "C:\\", "ROOT.TXT", 2);
    // The long-name slots go in front of the short entry. Only the short entry has a path in the
    // map, so a line or a change for a slot would fail the test.
    t.img.addLongNamed(root, "A long file name.txt", "ALONGF~1.TXT", packedStamp(1995, 3, 3, 1, 1, 2));
    t.at["C:\\ALONGF~1.TXT"] = entryAt(t.img, root, "ALONGF~1.TXT");
    auto work = t.directory(root, "C:\\", "WORK", 4);
    // WORK mixes files and a directory on purpose: SUB lies between A.DOC and Z.TXT, which shows
    // whether the walk goes down in the middle of a directory and then picks up where it left off.
    t.file(work, "C:\\WORK\\", "NOTES.TXT", 5);
    t.file(work, "C:\\WORK\\", "A.DOC", 6);
    auto sub = t.directory(work, "C:\\WORK\\", "SUB", 7);
    t.file(sub, "C:\\WORK\\SUB\\", "X.TXT", 8);
    auto deep = t.directory(sub, "C:\\WORK\\SUB\\", "DEEP", 9);
    t.file(deep, "C:\\WORK\\SUB\\DEEP\\", "X.TXT", 10);
    t.file(work, "C:\\WORK\\", "Z.TXT", 11);
    auto data = t.directory(root, "C:\\", "DATA", 12);
    t.file(data, "C:\\DATA\\", "DATA", 13);
    // SUB1, SUBFILE and SUBA share a prefix, so a component such as SUB* meets two directories and
    // one file. Only the directories can be entered.
    auto sub1 = t.directory(root, "C:\\", "SUB1", 14);
    t.file(sub1, "C:\\SUB1\\", "X.TXT", 15);
    t.file(root, "C:\\", "SUBFILE", 16);
    auto suba = t.directory(root, "C:\\", "SUBA", 17);
    t.file(suba, "C:\\SUBA\\", "X.TXT", 18);
    t.file(suba, "C:\\SUBA\\", "Y.TXT", 19);
    std::vector<std::uint8_t> deleted(32, 0);
    // 0xE5 in the first byte marks a deleted entry. The literal is split because D and E are hex
    // digits and would otherwise be read as part of the escape. With that byte the name fills 8 +
    // 3 places, so ?DELETED.TXT would match it if it were not passed over.
    std::string dn = "\xE5" "DELETEDTXT";
    std::copy(dn.begin(), dn.end(), deleted.begin());
    deleted[11] = 0x20;
    t.img.addRawEntry(root, deleted);
    return t;
}

// The line of an entry: its directory prefix, then its name padded to 14 columns.
std::string lineOf(const std::string& path) {
    std::size_t cut = path.rfind('\\');
    std::string name = path.substr(cut + 1);
    name.resize(14, ' ');
    return path.substr(0, cut + 1) + name;
}

// pathBelowRoot is either empty or ends with a backslash. Its components choose the directories to
// enter, while pattern chooses the entries to change in them.
struct TreeCase {
    const char* name;
    const char* pathBelowRoot;
    const char* pattern;
    bool recurse;
    bool directoriesOnly;
    std::vector<std::string> changed;  // paths, in the order of their lines
};

// With recursion the walk enters directories whatever their names: SUB does not fit *.TXT, yet its
// files are listed. A directory's own line comes before the lines of its contents. The root has no
// dot entries, so none are expected there. With directoriesOnly the volume label MYDISK drops out
// along with the files.
const std::vector<TreeCase> treeCases = {
    {"typical run: /s WORK\\*.TXT", "WORK\\", "*.TXT", true, false,
     {"C:\\WORK\\NOTES.TXT", "C:\\WORK\\SUB\\X.TXT", "C:\\WORK\\SUB\\DEEP\\X.TXT", "C:\\WORK\\Z.TXT"}},
    {"WORK\\*.TXT without recursion", "WORK\\", "*.TXT", false, false,
     {"C:\\WORK\\NOTES.TXT", "C:\\WORK\\Z.TXT"}},
    {"WORK\\SUB\\ gives every entry of SUB", "WORK\\SUB\\", "*.*", false, false,
     {"C:\\WORK\\SUB\\.", "C:\\WORK\\SUB\\..", "C:\\WORK\\SUB\\X.TXT", "C:\\WORK\\SUB\\DEEP"}},
    {"WORK\\SUB\\X.TXT", "WORK\\SUB\\", "X.TXT", false, false, {"C:\\WORK\\SUB\\X.TXT"}},
    {"wildcards in a component: SUB*\\X.TXT", "SUB*\\", "X.TXT", false, false,
     {"C:\\SUB1\\X.TXT", "C:\\SUBA\\X.TXT"}},
    {"DATA\\DATA enters the first and changes the second", "DATA\\", "DATA", false, false,
     {"C:\\DATA\\DATA"}},
    {"a directory named at the root is changed, not entered", "", "WORK", false, false, {"C:\\WORK"}},
    {"/s from the root with *.*", "", "*.*", true, false,
     {"C:\\MYDISK", "C:\\ROOT.TXT", "C:\\ALONGF~1.TXT", "C:\\WORK", "C:\\WORK\\.", "C:\\WORK\\..",
      "C:\\WORK\\NOTES.TXT", "C:\\WORK\\A.DOC", "C:\\WORK\\SUB", "C:\\WORK\\SUB\\.", "C:\\WORK\\SUB\\..",
      "C:\\WORK\\SUB\\X.TXT", "C:\\WORK\\SUB\\DEEP", "C:\\WORK\\SUB\\DEEP\\.", "C:\\WORK\\SUB\\DEEP\\..",
      "C:\\WORK\\SUB\\DEEP\\X.TXT", "C:\\WORK\\Z.TXT", "C:\\DATA", "C:\\DATA\\.", "C:\\DATA\\..",
      "C:\\DATA\\DATA", "C:\\SUB1", "C:\\SUB1\\.", "C:\\SUB1\\..", "C:\\SUB1\\X.TXT", "C:\\SUBFILE",
      "C:\\SUBA", "C:\\SUBA\\.", "C:\\SUBA\\..", "C:\\SUBA\\X.TXT", "C:\\SUBA\\Y.TXT"}},
    {"/s /d from the root", "", "*.*", true, true,
     {"C:\\WORK", "C:\\WORK\\.", "C:\\WORK\\..", "C:\\WORK\\SUB", "C:\\WORK\\SUB\\.", "C:\\WORK\\SUB\\..",
      "C:\\WORK\\SUB\\DEEP", "C:\\WORK\\SUB\\DEEP\\.", "C:\\WORK\\SUB\\DEEP\\..", "C:\\DATA", "C:\\DATA\\.",
      "C:\\DATA\\..", "C:\\SUB1", "C:\\SUB1\\.", "C:\\SUB1\\..", "C:\\SUBA", "C:\\SUBA\\.", "C:\\SUBA\\.."}},
    {"/s with * matches only blank extensions", "", "*", true, false,
     {"C:\\MYDISK", "C:\\WORK", "C:\\WORK\\.", "C:\\WORK\\..", "C:\\WORK\\SUB", "C:\\WORK\\SUB\\.",
      "C:\\WORK\\SUB\\..", "C:\\WORK\\SUB\\DEEP", "C:\\WORK\\SUB\\DEEP\\.", "C:\\WORK\\SUB\\DEEP\\..",
      "C:\\DATA", "C:\\DATA\\.", "C:\\DATA\\..", "C:\\DATA\\DATA", "C:\\SUB1", "C:\\SUB1\\.", "C:\\SUB1\\..",
      "C:\\SUBFILE", "C:\\SUBA", "C:\\SUBA\\.", "C:\\SUBA\\.."}},
    {"/s below the target, whatever the names: SUBA\\Y.TXT", "SUBA\\", "Y.TXT", true, false,
     {"C:\\SUBA\\Y.TXT"}},
    {"a component that matches nothing", "NOWHERE\\", "*.*", true, false, {}},
    {"a component that names a file", "ROOT.TXT\\", "*.*", true, false, {}},
    {"a component that names a file by wildcard: SUBF*", "SUBF*\\", "*.*", false, false, {}},
    {"a lower-case pattern matches nothing", "", "root.txt", false, false, {}},
    {"the deleted entry is passed over", "", "?DELETED.TXT", false, false, {}},
};

TEST(WalkTree, LinesAndChangesForEachTarget) {
    Tree t = buildTree();
    // Every run starts from these same bytes, so neither the order of the cases nor a preview
    // before a real run affects the result.
    const std::vector<std::uint8_t> before = t.img.bytes();
    // Hour 12 in bits 11 to 15 with minutes and seconds zero, which is 0x6000.
    const std::uint16_t noon = 12 << 11;
    for (const TreeCase& c : treeCases) {
        for (bool preview : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (preview ? " (preview)" : ""));
            test::WalkRequest r = test::noonRequest(c.pathBelowRoot, c.pattern, c.recurse);
            // Clearing includeFiles gives the behaviour the cases call /d.
            r.flags.includeFiles = c.directoriesOnly ? 0 : 1;
            r.flags.writesEnabled = preview ? 0 : 1;
            test::WalkOutcome o = test::runWalk(before, r);
            EXPECT_EQ(o.exitCode, 0);
            EXPECT_EQ(o.con, "");
            std::vector<std::string> expectedLines;
            std::vector<std::size_t> offsets;
            for (const std::string& path : c.changed) {
                expectedLines.push_back(lineOf(path));
                // Throws for a path the tree does not hold, so a typing error in the case list
                // cannot pass as an unchanged entry.
                offsets.push_back(t.at.at(path));
            }
            EXPECT_EQ(test::outputLines(o.out), expectedLines);
            // Preview must print the same lines as the real run, which were compared above, but
            // write no sector and leave the image as it was.
            if (preview) {
                EXPECT_TRUE(test::writtenSectors(o).empty());
                EXPECT_EQ(o.image, before);
                continue;
            }
            // Guards the bytes around the expected entries. The loop below then checks that the
            // time became noon and that the date kept its old value, since the request sets a time
            // only.
            EXPECT_TRUE(test::onlyStampsDiffer(before, o.image, offsets));
            for (std::size_t e : offsets) {
                EXPECT_EQ(load16(o.image, e + fat::entry::time), noon) << "entry at " << e;
                EXPECT_EQ(load16(o.image, e + fat::entry::date), load16(before, e + fat::entry::date))
                    << "entry at " << e;
            }
            // The reports from before and after are compared instead of asking for a clean one,
            // because the fixture itself already gives a finding.
            if (c.recurse && std::string_view(c.pattern) == "*.*" && test::toolPresent("fsck.fat")) {
                auto [fsckBefore, fsckAfter] = test::fsckBeforeAndAfter(before, o.image);
                EXPECT_EQ(fsckAfter.text, fsckBefore.text);  // the label finding, nothing more
            }
            // Each sector is written at most once per reading.
            auto written = test::writtenSectors(o);
            auto reads = test::readSectorsInOrder(o);
            for (std::uint32_t s : written) {
                // A sector read twice may be written twice, but a second write after a single read
                // would fail.
                EXPECT_LE(std::count(written.begin(), written.end(), s), std::count(reads.begin(), reads.end(), s));
            }
        }
    }
}

// The typical run byte for byte: the lines of the contents of SUB come right after the line of
// NOTES.TXT, the entry before SUB; SUB's sector is written before the sector of WORK that holds it.
TEST(WalkTree, TypicalRunByteForByte) {
    Tree t = buildTree();
    test::WalkRequest r = test::noonRequest("WORK\\", "*.TXT", true);
    test::WalkOutcome o = test::runWalk(t.img.bytes(), r);
    EXPECT_EQ(o.out,
              "C:\\WORK\\NOTES.TXT     \r\n"
              "C:\\WORK\\SUB\\X.TXT         \r\n"
              "C:\\WORK\\SUB\\DEEP\\X.TXT         \r\n"
              "C:\\WORK\\Z.TXT         \r\n");
    auto sectorOf = [&](const char* path) {
        // Whole division turns an entry's byte offset into the number of the sector that holds it.
        return static_cast<std::uint32_t>(t.at.at(path) / t.img.geometry().bytesPerSector);
    };
    // Four lines but three writes: NOTES.TXT and Z.TXT lie in the same sector of WORK. It goes out
    // last, once the walk has come back from SUB and finished the directory.
    EXPECT_EQ(test::writtenSectors(o),
              (std::vector<std::uint32_t>{sectorOf("C:\\WORK\\SUB\\DEEP\\X.TXT"), sectorOf("C:\\WORK\\SUB\\X.TXT"),
                                          sectorOf("C:\\WORK\\Z.TXT")}));
}

}  // namespace
}  // namespace stampel
