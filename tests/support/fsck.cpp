#include "support/fsck.h"

#include <filesystem>

#include "support/child_process.h"
#include "support/files.h"

namespace stampel::test {

std::string fsckFindings(const std::string& path) {
    ProcessResult r = runProcess({"fsck.fat", "-n", path});
    if (r.exitCode == 0) return "";
    return "fsck.fat -n exit " + std::to_string(r.exitCode) + ":\n" + r.out + r.err;
}

FsckReport fsckReport(const std::string& imagePath) {
    auto [ok, text] = shell("fsck.fat -n " + shellQuote(imagePath));
    std::string name = std::filesystem::path(imagePath).filename().string();
    FsckReport f;
    f.clean = ok;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.find(name) == std::string::npos) f.text += line + "\n";
        start = end + 1;
    }
    return f;
}

std::pair<FsckReport, FsckReport> fsckBeforeAndAfter(const std::vector<std::uint8_t>& before,
                                                     const std::vector<std::uint8_t>& after) {
    TempDir dir;
    std::string path = dir.file("volume.img");
    writeFile(path, before);
    FsckReport b = fsckReport(path);
    writeFile(path, after);
    return {b, fsckReport(path)};
}

}  // namespace stampel::test
