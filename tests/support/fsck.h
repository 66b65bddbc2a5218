#pragma once
// What fsck.fat -n says of an image: in short (empty when it is clean) or as the report to
// compare before and after a run.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace stampel::test {

// fsck.fat -n on path; empty when it is clean, else its exit code and what it said.
std::string fsckFindings(const std::string& path);

// What fsck.fat -n reports on the image, without the lines that name the file; clean tells
// whether it found nothing to mend.
struct FsckReport {
    bool clean = false;
    std::string text;
    friend bool operator==(const FsckReport&, const FsckReport&) = default;
};

FsckReport fsckReport(const std::string& imagePath);

// The reports on two images, before and after a run, each written to a file first.
std::pair<FsckReport, FsckReport> fsckBeforeAndAfter(const std::vector<std::uint8_t>& before,
                                                     const std::vector<std::uint8_t>& after);

}  // namespace stampel::test
