#pragma once
// The host command line: stampel [HOST OPTIONS] [--] [PROGRAM PARAMETERS...]

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/code_page.h"
#include "host/dos_path.h"
#include "host/dos_version.h"
#include "host/host_clock.h"
#include "image/drive_table.h"

namespace stampel::host {

struct HostOptions {
    std::vector<std::pair<char, DriveSpec>> drives;  // in the order given, letter upper case
    // --cd in the order given: drive (0 = A:) and directory.
    std::vector<std::pair<std::uint8_t, DirectoryPath>> directories;
    std::vector<std::string> cdValues;           // --cd as given, read once the code page is known
    std::optional<DosDateTime> now;              // --now
    std::optional<std::uint16_t> dateFormat;     // 0 mdy, 1 dmy, 2 ymd
    std::uint8_t dosMajor = defaultDosMajor;
    std::uint8_t dosMinor = defaultDosMinor;
    std::optional<int> lockTimeout;              // seconds
    std::optional<std::string> undoLog;          // --undo-log FILE: record what is changed
    std::optional<std::string> undo;             // --undo FILE: put recorded stamps back
    std::optional<DriveSpec> undoImage;          // --image IMAGE: where --undo puts them back
    bool clamp = false;                          // --clamp: stamps only move earlier
    bool allStamps = false;                      // --all-stamps: creation and access stamps too
    bool showStamps = false;                     // --show-stamps: the stamps on each entry line
    bool longNames = false;                      // --long-names: match long names too
    CodePage codePage;                           // --codepage N (default 437)
    bool help = false;
    bool version = false;

    std::string programPath;                     // argument 0
    std::vector<std::string> parameters;         // the program's parameters as given (UTF-8)
    std::string commandTail;                     // joined, in the code page, at most 127 bytes
    bool writesExpected = true;                  // false when a parameter asks for preview (/n)
};

// Parses argv. False with a one-line reason (without the "stampel: " prefix) when a host option
// is malformed. --cd paths are upper-cased as the names of --codepage are.
bool parseHostOptions(int argc, const char* const* argv, HostOptions& options, std::string& error);

// The command tail for the program's parameters: joined with one blank, in codePage, cut to
// 127 bytes.
std::string makeCommandTail(const std::vector<std::string>& parameters,
                            const CodePage& codePage = dosCodePage());

// Whether the command tail asks for preview mode: a parameter that starts with '/' or '-' and
// holds "/N" or "-N" in any case. Read from the tail as cut, so that a parameter the program
// never sees cannot turn writes off.
bool asksForPreview(std::string_view commandTail);

// The drive that is current at start: that of the last --cd, else of the first --drive, else C:.
std::uint8_t startDrive(const HostOptions& options);

}  // namespace stampel::host
