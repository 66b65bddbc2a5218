#pragma once
// Linux tools as test peers: a temporary directory, shell commands with their output, image
// files, and what fsck.fat finds on an image.

#include <stdlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// In a namespace of their own, apart from the host drive tests' helpers of the same kind.
namespace stampel::test::tools {

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/stampel-test-XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
};

// Runs command in a shell; whether it exited with 0, and its standard output and error.
inline std::pair<bool, std::string> shell(const std::string& command) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return {false, out};
    std::array<char, 4096> chunk{};
    std::size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), p)) > 0) out.append(chunk.data(), n);
    return {pclose(p) == 0, out};
}

inline bool toolPresent(const std::string& name) { return shell("command -v " + name).first; }

inline std::vector<std::uint8_t> readImageFile(const std::string& path, std::size_t limit = SIZE_MAX) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(in.tellg()), limit);
    std::vector<std::uint8_t> bytes(size);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    return bytes;
}

inline void writeImageFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// What fsck.fat -n reports on the image, without the lines that name the file; clean tells
// whether it found nothing to mend.
struct FsckFindings {
    bool clean = false;
    std::string text;
    friend bool operator==(const FsckFindings&, const FsckFindings&) = default;
};

inline FsckFindings fsckFindings(const std::string& imagePath) {
    auto [ok, text] = shell("fsck.fat -n '" + imagePath + "'");
    std::string name = std::filesystem::path(imagePath).filename().string();
    FsckFindings f;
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

// The findings on the image before and after, written to a file in dir.
inline std::pair<FsckFindings, FsckFindings> fsckBeforeAndAfter(const std::vector<std::uint8_t>& before,
                                                                const std::vector<std::uint8_t>& after) {
    TempDir dir;
    std::string path = dir.path + "/volume.img";
    writeImageFile(path, before);
    FsckFindings b = fsckFindings(path);
    writeImageFile(path, after);
    return {b, fsckFindings(path)};
}

}  // namespace stampel::test::tools
