#include "support/interop.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>

namespace stampel::test {

ProcessResult shellIn(const std::string& dir, const std::string& script) {
    return runProcess({"/bin/sh", "-ec", "cd " + shellQuote(dir) + "; export MTOOLS_SKIP_CHECK=1; " + script});
}

bool fatToolsAvailable() {
    return runProcess({"/bin/sh", "-c",
                       "command -v mkfs.fat && command -v fsck.fat && command -v sfdisk && "
                       "command -v mformat && command -v mdir && command -v mcopy && command -v mmd"})
               .exitCode == 0;
}

std::string treeScript(const std::string& imageArg, int depth) {
    std::string deep = "tree";
    for (int i = 1; i <= depth; ++i) deep += "/D" + std::to_string(i);
    std::string s = "rm -rf tree; mkdir -p tree/WORK " + shellQuote("tree/WORK/Long Directory Name") + " " + deep + "; ";
    s += "echo data > tree/README.TXT; echo notes > tree/WORK/NOTES.TXT; ";
    s += "echo x > " + shellQuote("tree/Root long name.doc") + "; echo y > " + shellQuote("tree/WORK/A long file name.txt") + "; ";
    s += "for i in $(seq 1 24); do echo $i > \"tree/WORK/Long Directory Name/file $i with a long name.txt\"; done; ";
    s += "echo deep > " + shellQuote(deep + "/deepest file.txt") + "; ";
    s += "mcopy -s -i " + shellQuote(imageArg) + " tree/* ::/; ";
    s += "mattrib -i " + shellQuote(imageArg) + " +h ::/README.TXT; ";
    return s;
}

ImageDiff compareImages(const std::vector<std::uint8_t>& before,
                        const std::vector<std::uint8_t>& after, StampBytes allowed) {
    ImageDiff d;
    auto isStampByte = [allowed](std::size_t within) {
        bool written = within >= 22 && within <= 25;
        bool createdOrAccessed = within >= 13 && within <= 19;
        return written || (allowed == StampBytes::all && createdOrAccessed);
    };
    std::size_t n = std::min(before.size(), after.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (before[i] == after[i]) continue;
        std::size_t within = i % 32;
        if (!isStampByte(within)) d.foreignBytes.push_back(i);
        std::size_t slot = i - within;
        if (d.changedSlots.empty() || d.changedSlots.back() != slot) d.changedSlots.push_back(slot);
    }
    // A change of length is foreign too.
    for (std::size_t i = n; i < std::max(before.size(), after.size()); ++i) d.foreignBytes.push_back(i);
    return d;
}

std::vector<EntryLine> entryLines(const std::string& out, char letter) {
    std::vector<EntryLine> lines;
    const std::string drive = std::string(1, letter) + ":\\";
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(drive, 0) != 0) continue;
        EntryLine e;
        const std::string noChange = "No change";
        if (line.size() >= noChange.size() &&
            line.compare(line.size() - noChange.size(), noChange.size(), noChange) == 0) {
            line.resize(line.size() - noChange.size());
        } else {
            e.changed = true;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        e.path = line;
        lines.push_back(e);
    }
    return lines;
}

namespace {

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// "2001-03-02  13:45" or "2001-03-02   4:28" -> "2001-03-02 13:45" / "2001-03-02 04:28".
bool parseStamp(const std::string& rest, std::string& stamp) {
    std::istringstream in(rest);
    std::string sizeOrDir, date, time;
    if (!(in >> sizeOrDir >> date >> time)) return false;
    if (date.size() != 10 || date[4] != '-') return false;
    if (time.size() == 4) time = "0" + time;
    if (time.size() != 5 || time[2] != ':') return false;
    stamp = date + " " + time;
    return true;
}

}  // namespace

std::map<std::string, std::string> mdirStamps(const std::string& imageArg,
                                              const std::string& directory) {
    std::string dir = directory;
    std::replace(dir.begin(), dir.end(), '\\', '/');
    ProcessResult r = shellIn("/", "mdir -a -i " + shellQuote(imageArg) + " " + shellQuote("::/" + dir));
    if (r.exitCode != 0) throw std::runtime_error("mdir " + directory + ": " + r.err);
    std::map<std::string, std::string> stamps;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        // NAME____ EXT then the size or <DIR>, the date and the time.
        if (line.size() < 13 || line[0] == ' ' || line[8] != ' ') continue;
        std::string name = trimmed(line.substr(0, 8));
        std::string ext = trimmed(line.substr(9, 3));
        std::string stamp;
        if (!parseStamp(line.substr(12), stamp)) continue;
        // mdir shows a name in lower case where the entry's case flags say so.
        std::string key = ext.empty() ? name : name + "." + ext;
        for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        stamps[key] = stamp;
    }
    return stamps;
}

std::vector<std::string> stampsNotReadBack(const std::vector<EntryLine>& lines,
                                           const std::string& imageArg, const std::string& stamp) {
    std::map<std::string, std::vector<std::string>> byDirectory;
    for (const EntryLine& e : lines) {
        if (!e.changed) continue;
        std::string below = e.path.substr(3);  // after "C:\"
        std::size_t cut = below.rfind('\\');
        std::string dir = cut == std::string::npos ? "" : below.substr(0, cut);
        std::string name = cut == std::string::npos ? below : below.substr(cut + 1);
        byDirectory[dir].push_back(name);
    }
    std::vector<std::string> problems;
    int unlistedInRoot = 0;
    for (const auto& [dir, names] : byDirectory) {
        std::map<std::string, std::string> shown = mdirStamps(imageArg, dir);
        for (const std::string& name : names) {
            auto it = shown.find(name);
            if (it == shown.end()) {
                if (dir.empty() && ++unlistedInRoot == 1) continue;  // the volume label
                problems.push_back(dir + "\\" + name + ": not listed by mdir");
            } else if (it->second != stamp) {
                problems.push_back(dir + "\\" + name + ": mdir shows " + it->second);
            }
        }
    }
    return problems;
}

}  // namespace stampel::test
