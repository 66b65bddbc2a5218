// The real binary killed with SIGKILL at random moments of a large run: whatever moment the
// kill comes, the image differs from the original only in stamp bytes, each changed entry holds
// the whole new stamp, and fsck.fat finds nothing to mend.

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>

#include "base/le.h"
#include "fat/entry.h"
#include "support/fixture_trees.h"
#include "support/interop_run.h"

namespace stampel {
namespace {

constexpr int rounds = 50;
constexpr unsigned seed = 20240807;

// Some 3,400 entries in 85 directories on a FAT16 volume.
test::FatImage largeTree() {
    test::FatImage image(test::smallFat16(512, 1));
    test::TreeShape shape;
    shape.depth = 3;
    shape.subdirectories = 4;
    shape.files = 40;
    shape.longNameEvery = 5;
    test::addTree(image, shape);
    return image;
}

std::vector<std::string> runArgs(const std::string& image) {
    return {STAMPEL_BINARY, "--drive", "C=" + image, "/s", "t=12:00", "C:\\*.*"};
}

// Every changed entry has the time 12:00:00 and its date as it was.
void expectWholeStamps(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after,
                       const test::ImageDiff& diff) {
    for (std::size_t slot : diff.changedSlots) {
        std::span<const std::uint8_t> was(before.data() + slot, 32);
        std::span<const std::uint8_t> is(after.data() + slot, 32);
        EXPECT_EQ(load16(is, fat::entry::time), 12 << 11) << "entry at " << slot;
        EXPECT_EQ(load16(is, fat::entry::date), load16(was, fat::entry::date)) << "entry at " << slot;
    }
}

TEST(KillTest, SigkillAtFiftyRandomMoments) {
    if (!test::fatToolsAvailable()) GTEST_SKIP() << "fsck.fat missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    test::TempDir scratch;
    const test::FatImage original = largeTree();
    const std::string work = scratch.file("work.img");

    // Clean runs: how many entries a run changes, and how long the quickest of three takes.
    std::chrono::steady_clock::duration cleanTime = std::chrono::hours(1);
    std::size_t allChanged = 0;
    for (int i = 0; i < 3; ++i) {
        original.save(work);
        auto start = std::chrono::steady_clock::now();
        test::ProcessResult clean = test::runProcess(runArgs(work));
        cleanTime = std::min(cleanTime, std::chrono::steady_clock::now() - start);
        ASSERT_EQ(clean.exitCode, 0) << clean.err;
        allChanged = test::compareImages(original.bytes(), test::readFile(work)).changedSlots.size();
    }
    ASSERT_GT(allChanged, 3000u);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(cleanTime).count();

    // The moments are drawn from the first two thirds of the quickest clean run: a run measured
    // while the machine was busy can take less time later, and the kills must still land inside.
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delay(0, span * 2 / 3);
    int killedMidRun = 0;
    int partial = 0;
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        original.save(work);
        long wait = delay(random);
        pid_t pid = test::spawnProcess(runArgs(work));
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(wait));
        if (test::killAndReap(pid)) ++killedMidRun;

        const std::vector<std::uint8_t> after = test::readFile(work);
        test::ImageDiff diff = test::compareImages(original.bytes(), after);
        EXPECT_TRUE(diff.foreignBytes.empty()) << "byte " << diff.foreignBytes.front();
        expectWholeStamps(original.bytes(), after, diff);
        if (!diff.changedSlots.empty() && diff.changedSlots.size() < allChanged) ++partial;
        EXPECT_EQ(test::fsckFindings(work), "");
    }
    std::cout << "[figures] kill test: " << rounds << " rounds over " << allChanged
              << " entries, clean run " << span << " us; killed mid-run " << killedMidRun
              << ", left partly changed " << partial << ", all sound\n";
    // The moments are spread over the run, so most kills land inside it.
    EXPECT_GT(killedMidRun, rounds / 2);
}

// With an undo log: a run killed at any moment leaves a log without its closing record (or none,
// when it was killed before its first write), and undoing it gives back the original image
// byte for byte, with exit status 2 for the unfinished run.
TEST(KillTest, SigkillWithAnUndoLogIsPutBackWhole) {
    if (!test::fatToolsAvailable()) GTEST_SKIP() << "fsck.fat missing";
    if (!test::stampelReady()) GTEST_SKIP() << "stampel binary does not run yet";
    constexpr int undoRounds = 20;
    test::TempDir scratch;
    test::FatImage original(test::smallFat16(512, 1));
    test::TreeShape shape;
    shape.depth = 2;
    shape.subdirectories = 4;
    shape.files = 20;
    test::addTree(original, shape);
    const std::string work = scratch.file("work.img");
    const std::string log = scratch.file("run.undo");
    auto args = [&] {
        std::vector<std::string> a = runArgs(work);
        a.insert(a.begin() + 1, {"--undo-log", log});
        return a;
    };

    original.save(work);
    auto start = std::chrono::steady_clock::now();
    test::ProcessResult clean = test::runProcess(args());
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(clean.exitCode, 0) << clean.err;

    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delay(0, span);
    int unfinished = 0, noLog = 0;
    for (int round = 1; round <= undoRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        original.save(work);
        std::filesystem::remove(log);
        pid_t pid = test::spawnProcess(args());
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        bool killed = test::killAndReap(pid);
        if (!std::filesystem::exists(log) || std::filesystem::file_size(log) == 0) {
            // Killed before its first write; an empty log (killed as it made the log) is no log.
            ++noLog;
            EXPECT_EQ(test::readFile(work), original.bytes());
            if (std::filesystem::exists(log)) {
                test::ProcessResult undo = test::runProcess({STAMPEL_BINARY, "--undo", log});
                EXPECT_EQ(undo.exitCode, 1);
                EXPECT_NE(undo.err.find("not an undo log"), std::string::npos) << undo.err;
            }
            continue;
        }
        test::ProcessResult undo = test::runProcess({STAMPEL_BINARY, "--undo", log});
        // A run killed after its closing record (as it closed the image) counts as finished.
        EXPECT_TRUE(undo.exitCode == 2 || (undo.exitCode == 0 && undo.err.empty())) << undo.err;
        if (undo.exitCode == 2) ++unfinished;
        EXPECT_TRUE(killed || undo.exitCode == 0);
        EXPECT_EQ(test::readFile(work), original.bytes());
    }
    std::cout << "[figures] kill test with undo log: " << undoRounds << " rounds, clean run " << span
              << " us; undone from an unfinished log " << unfinished << ", killed before the first write "
              << noLog << ", every image back byte for byte\n";
}

}  // namespace
}  // namespace stampel
