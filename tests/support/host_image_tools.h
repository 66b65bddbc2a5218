#pragma once
// Files and tools for the host drive tests: a temporary directory, shell commands that make
// images with mkfs.fat, sfdisk and mtools, and whole-file reads and writes.

#include <cstdint>
#include <string>
#include <vector>

namespace stampel::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return dir; }
    std::string file(const std::string& name) const { return dir + "/" + name; }

private:
    std::string dir;
};

// Runs command through /bin/sh with its output discarded; the exit status (-1: did not run).
int runCommand(const std::string& command);
// Same, with standard output returned.
std::string commandOutput(const std::string& command);

std::vector<std::uint8_t> readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Single-quoted for the shell.
std::string shellQuote(const std::string& text);

}  // namespace stampel::test
