#include "errors/error_text.h"

#include <array>
#include <string_view>
#include <utility>

#include "console/strings.h"

namespace stampel {

namespace {

using ErrorEntry = std::pair<std::uint8_t, std::string_view>;

constexpr std::array<ErrorEntry, 66> errorTexts = {{
    // DOS function errors.
    {1, "Invalid function number"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {12, "Invalid file access code"},
    {15, "Invalid drive number"},
    {16, "Cannot remove current directory"},
    {17, "Cannot rename across drives"},
    {18, "No more files"},
    {50, "Network request not supported"},
    {51, "Remote computer not listening"},
    {52, "Duplicate name on network"},
    {53, "Computer name in network path cannot be located"},
    {54, "Network busy"},
    {55, "Network device no longer exists"},
    {56, "Net BIOS command limit exceeded"},
    {57, "Network adapter hardware error"},
    {58, "Incorrect response from network"},
    {59, "Unexpected network error"},
    {60, "Incompatible remote adapter"},
    {65, "Access denied"},
    {66, "Network device type incorrect"},
    {67, "Shared network name was not found"},
    {70, "Temporarily paused"},
    {71, "Network request not accepted"},
    {86, "Invalid password"},
    // Input/output errors of file operations.
    {100, "File is wrong format (read past EOF)"},
    {101, "Disk full"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    // Device errors; "%" stands for the drive.
    {150, "Disk is write-protected in drive %:"},
    {151, "Bad drive request struct length on drive %:"},
    {152, "Disk not ready in drive %: (Door open?)"},
    {154, "Data integrity error on drive %:"},
    {156, "Disk seek error on drive %:"},
    {157, "Unknown media type in drive %:"},
    {158, "Sector not found on drive %:"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure on drive %:"},
    {163, "Bad memory image of FAT on drive %:"},
    {164, "Device access error"},
    {165, "Replace diskette in drive %:"},
    // Fatal run-time errors.
    {200, "Division by zero"},
    {201, "Range check error"},
    {202, "Stack overflow error"},
    {203, "Heap overflow error (out of memory)"},
    {204, "Invalid pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Invalid floating point operation"},
    {208, "Overlay manager not installed"},
    {209, "Overlay file read error"},
    {210, "Object not initialized"},
    {211, "Call to abstract method"},
    {212, "Stream registration error"},
    {213, "Collection index out of range"},
    {214, "Collection overflow error"},
    {215, "Arithmetic overflow error"},
    {216, "General Protection fault"},
}};

}  // namespace

Text255 errorText(std::uint8_t errorNumber) {
    Text255 text;
    for (const auto& [number, entry] : errorTexts) {
        if (number == errorNumber) text = entry;
    }
    if (text.empty()) {
        text = "Unexpected error ";
        text += groupThousands(errorNumber);
    }
    std::size_t mark = text.view().find('%');
    if (mark != std::string_view::npos) text.set(mark, errorDriveLetter);
    return text;
}

}  // namespace stampel
