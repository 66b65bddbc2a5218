#include <gtest/gtest.h>

#include <map>
#include <string>

#include "errors/error_text.h"

namespace stampel {
namespace {

// Every listed number with its text, "%" already standing for drive A.
const std::map<int, std::string> listed = {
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
    {100, "File is wrong format (read past EOF)"},
    {101, "Disk full"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk is write-protected in drive A:"},
    {151, "Bad drive request struct length on drive A:"},
    {152, "Disk not ready in drive A: (Door open?)"},
    {154, "Data integrity error on drive A:"},
    {156, "Disk seek error on drive A:"},
    {157, "Unknown media type in drive A:"},
    {158, "Sector not found on drive A:"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure on drive A:"},
    {163, "Bad memory image of FAT on drive A:"},
    {164, "Device access error"},
    {165, "Replace diskette in drive A:"},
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
};

TEST(ErrorText, EveryNumberFromTheTableOrTheFallback) {
    ASSERT_EQ(listed.size(), 66u);
    for (int n = 0; n < 256; ++n) {
        SCOPED_TRACE(n);
        auto it = listed.find(n);
        std::string expected = it != listed.end() ? it->second : "Unexpected error " + std::to_string(n);
        EXPECT_EQ(errorText(static_cast<std::uint8_t>(n)).str(), expected);
    }
}

TEST(ErrorText, FallbackSetIsExactlyTheUnlistedNumbers) {
    // The gaps named for the fallback, as ranges.
    const int gaps[][2] = {{0, 0},     {7, 11},    {13, 14},   {19, 49},   {61, 64},
                           {68, 69},   {72, 85},   {87, 99},   {107, 149}, {153, 153},
                           {155, 155}, {166, 199}, {217, 255}};
    int fallbacks = 0;
    for (const auto& g : gaps) {
        for (int n = g[0]; n <= g[1]; ++n) {
            SCOPED_TRACE(n);
            EXPECT_TRUE(errorText(static_cast<std::uint8_t>(n)).view().starts_with("Unexpected error "));
            ++fallbacks;
        }
    }
    EXPECT_EQ(fallbacks + 66, 256);
}

}  // namespace
}  // namespace stampel
