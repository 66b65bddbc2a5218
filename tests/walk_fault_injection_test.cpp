// Fault injection over whole runs: for a tree of several levels, the k-th transfer of the run
// fails, for every k from the first to the last transfer of a clean run. Each time the disk's
// error texts and the caller's line are on the console, the program ends with exit code 2,
// nothing more is transferred, and the image is the original with only the sectors that were
// written before the failure changed, each as the clean run wrote it.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "machine/termination.h"
#include "support/fixture_trees.h"
#include "support/scripted_machine.h"
#include "tools/fat_image.h"

namespace stampel {
namespace {

using test::FatImage;
using test::ScriptedMachine;
using test::TransferRecord;

struct FaultCase {
    const char* name;
    test::FatGeometry geometry;
    test::TreeShape shape;
    const char* tail;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

test::TreeShape shape(int depth, int subdirectories, int files, int clusters = 1) {
    test::TreeShape s;
    s.depth = depth;
    s.subdirectories = subdirectories;
    s.files = files;
    s.clustersPerDirectory = clusters;
    return s;
}

// FAT16 with 2048-byte sectors and few clusters more than FAT12 can count: a small image.
test::FatGeometry bigSectors() {
    test::FatGeometry g = test::smallFat16(2048, 1);
    g.totalSectors = 4200;
    return g;
}

const FaultCase faultCases[] = {
    // Directories of several sectors and clusters: FAT12 lookups that read two sectors.
    {"Fat12WholeTree", test::floppy144(), shape(3, 2, 20), "/s t=12:00 C:\\*.*"},
    {"Fat12Preview", test::floppy144(), shape(3, 2, 20), "/s /n t=12:00 C:\\*.*"},
    // A path through levels that are not the target level, then recursion below it.
    {"Fat16Path", test::smallFat16(512, 1), shape(4, 2, 12), "/s t=12:00 C:\\D10\\D20\\*.TXT"},
    // Large sectors, multi-sector clusters, a whole date.
    {"Fat16Sector2048", bigSectors(), shape(2, 3, 40, 2), "/s d=24-12-1999 C:\\*.*"},
    // Directories only, without recursion: the target directory's own sectors.
    {"Fat12DirectoriesOnly", test::floppy144(), shape(2, 3, 30), "/d t=0 C:\\D10\\"},
};

struct RunResult {
    int exitCode = -1;
    std::string con;
    std::vector<TransferRecord> transfers;
    std::vector<std::uint8_t> image;
};

RunResult runWithFault(const std::vector<std::uint8_t>& image, const char* tail,
                 std::optional<std::size_t> fail, std::uint16_t word) {
    ScriptedMachine m;
    m.tail = tail;
    m.mapDrive('C', image);
    m.failTransfer = fail;
    m.failWord = word;
    RunResult r;
    r.exitCode = runProgram(m, [] { stampelMain(HostRequests{}); });
    r.con = m.con;
    r.transfers = m.transfers;
    r.image = m.image('C');
    return r;
}

// The error words used in turn, with the texts the console shows for them.
struct FaultWord {
    std::uint16_t word;
    const char* texts;
};
const FaultWord faultWords[] = {
    {0x000B, "Read error\r\n"},
    {0x000A, "Write error\r\n"},
    {0x8002, "Drive not ready (no disk or door open)\r\nTime out: drive did not respond\r\n"},
    {0x0408, "Sector not found\r\nBad sector: requested sector not on disk\r\n"},
    {0x0000, "Write-protect error: attempt to write on protected diskette\r\n"},
};

// The line the caller writes after the texts, by what the failed transfer was.
std::string callerLine(const TransferRecord& t, const FatImage& fixture) {
    if (t.write) return "Error writing sector " + std::to_string(t.firstSector);
    if (t.firstSector < fixture.firstRootSector()) {
        return "Error reading File Allocation Table (FAT) sector " + std::to_string(t.firstSector);
    }
    if (t.firstSector < fixture.firstDataSector()) return "Error reading root directory";
    return "Error reading subdirectory";
}

bool sameTransfer(const TransferRecord& a, const TransferRecord& b) {
    return a.write == b.write && a.packetForm == b.packetForm && a.drive == b.drive &&
           a.firstSector == b.firstSector && a.count == b.count;
}

class FaultInjection : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultInjection, EveryTransferFailsInTurn) {
    const FaultCase& c = GetParam();
    FatImage fixture(c.geometry);
    test::addTree(fixture, c.shape);
    const std::vector<std::uint8_t>& original = fixture.bytes();
    const std::size_t bps = c.geometry.bytesPerSector;

    RunResult clean = runWithFault(original, c.tail, std::nullopt, 0);
    ASSERT_EQ(clean.exitCode, 0) << clean.con;
    ASSERT_GT(clean.transfers.size(), 10u) << "the tree is too small to show anything";
    const bool writes = std::any_of(clean.transfers.begin(), clean.transfers.end(),
                                    [](const TransferRecord& t) { return t.write; });
    EXPECT_EQ(writes, std::string(c.tail).find("/n") == std::string::npos);

    for (std::size_t k = 1; k <= clean.transfers.size(); ++k) {
        SCOPED_TRACE("transfer " + std::to_string(k) + " of " + std::to_string(clean.transfers.size()));
        const FaultWord& fw = faultWords[k % std::size(faultWords)];
        RunResult r = runWithFault(original, c.tail, k, fw.word);
        EXPECT_EQ(r.exitCode, 2) << r.con;
        // The same transfers as the clean run up to the failed one, and none after it.
        ASSERT_EQ(r.transfers.size(), k);
        for (std::size_t i = 0; i < k; ++i) ASSERT_TRUE(sameTransfer(r.transfers[i], clean.transfers[i])) << i;
        std::string expected = std::string(fw.texts) + callerLine(r.transfers[k - 1], fixture) + "\r\n";
        ASSERT_GE(r.con.size(), expected.size()) << r.con;
        EXPECT_EQ(r.con.substr(r.con.size() - expected.size()), expected);

        // The original, with the sectors written before the failure as the clean run has them.
        std::vector<std::uint8_t> want = original;
        for (std::size_t i = 0; i + 1 < k; ++i) {
            const TransferRecord& t = r.transfers[i];
            if (!t.write) continue;
            std::size_t from = std::size_t{t.firstSector} * bps;
            std::size_t length = std::size_t{t.count} * bps;
            std::copy_n(clean.image.begin() + static_cast<std::ptrdiff_t>(from), length,
                        want.begin() + static_cast<std::ptrdiff_t>(from));
        }
        EXPECT_TRUE(r.image == want) << "first difference at byte "
                                     << test::differingOffsets(want, r.image).front();
    }
    std::size_t written = static_cast<std::size_t>(std::count_if(
        clean.transfers.begin(), clean.transfers.end(), [](const TransferRecord& t) { return t.write; }));
    std::cout << "[figures] " << c.name << ": " << clean.transfers.size() << " transfers ("
              << written << " writes), each failed in turn, all survived\n";
    // The clean run itself changed only stamp bytes.
    for (std::size_t at : test::differingOffsets(original, clean.image)) {
        ASSERT_TRUE(at % 32 >= 22 && at % 32 <= 25) << "byte " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Trees, FaultInjection, testing::ValuesIn(faultCases),
                         [](const testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace stampel
