#pragma once
// Files and shell commands for the tests: a temporary directory, whole-file reads and writes,
// shell quoting, and commands run with or without their output.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace stampel::test {

// A fresh directory under TMPDIR (or /tmp), removed with everything in it.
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

std::vector<std::uint8_t> readFile(const std::string& path);
// The first maxBytes of a file (all of it when shorter).
std::vector<std::uint8_t> readFilePrefix(const std::string& path, std::size_t maxBytes);
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
// True when a (sparse) file holds data at or after offset.
bool hasDataFrom(const std::string& path, std::uint64_t offset);

// Single-quoted for /bin/sh.
std::string shellQuote(const std::string& text);

// What a shell command did: its exit status (-1: it did not run or did not exit) and its
// standard output.
struct CommandRun {
    int status = -1;
    std::string out;
};
CommandRun runShell(const std::string& command);

// Runs command through /bin/sh with its output discarded; the exit status (-1: did not run).
int runCommand(const std::string& command);
// Same, with standard output returned (standard error discarded).
std::string commandOutput(const std::string& command);
// Same, with whether it exited with 0 and its standard output and error together.
std::pair<bool, std::string> shell(const std::string& command);
// True when name is a command on PATH.
bool toolPresent(const std::string& name);

}  // namespace stampel::test
