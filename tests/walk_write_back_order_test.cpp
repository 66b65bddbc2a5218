// The program's side of the write-back contract (machine/machine.h): every directory sector goes
// back from the buffer it was read into, with nothing read into that buffer in between, and the
// writes come in nesting order, so that a write never finds its read ended by an earlier write.

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "machine/termination.h"
#include "support/fixture_trees.h"
#include "support/scripted_machine.h"
#include "tools/fat_image.h"

namespace stampel {
namespace {

TEST(WriteBackOrder, EachSectorGoesBackFromTheBufferItWasReadIntoInNestingOrder) {
    test::FatImage fixture(test::smallFat16(512, 1));
    test::addTree(fixture, test::TreeShape{.depth = 3, .subdirectories = 3, .files = 4});
    test::ScriptedMachine m;
    m.tail = "/s t=12:00 C:\\*.*";
    m.mapDrive('C', fixture.bytes());
    ASSERT_EQ(runProgram(m, [] { stampelMain(HostRequests{}); }), 0) << m.con;
    // What the host keeps, as the contract says: the last read into each buffer, in the order
    // of last use; a write ends every buffer used after its own.
    std::vector<std::pair<const std::uint8_t*, std::uint32_t>> kept;
    std::size_t writes = 0;
    for (const test::TransferRecord& t : m.transfers) {
        if (t.firstSector < fixture.firstRootSector()) continue;
        auto it = std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return k.first == t.buffer; });
        if (!t.write) {
            if (it != kept.end()) kept.erase(it);
            kept.emplace_back(t.buffer, t.firstSector);
            continue;
        }
        ASSERT_NE(it, kept.end()) << "sector " << t.firstSector << " written from a buffer no open read holds";
        EXPECT_EQ(it->second, t.firstSector) << "written from a buffer that last read sector " << it->second;
        kept.erase(it + 1, kept.end());
        ++writes;
    }
    EXPECT_GT(writes, 30u) << "the tree is too small to show anything";
}

}  // namespace
}  // namespace stampel
