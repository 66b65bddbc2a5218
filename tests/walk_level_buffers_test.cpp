// Every level at one depth reads into the same buffer, however many directories the walk
// enters. The host keeps what was read into each buffer until its write-back; buffers that stay
// put keep that to one sector for each open level, whatever the allocator hands out.

#include <gtest/gtest.h>

#include <set>

#include "driver/driver.h"
#include "machine/termination.h"
#include "support/fixture_trees.h"
#include "support/scripted_machine.h"
#include "tools/fat_image.h"

namespace stampel {
namespace {

TEST(LevelBuffers, OneBufferForEachDepthOfTheTree) {
    test::FatImage fixture(test::smallFat16(512, 1));
    test::addTree(fixture, test::TreeShape{.depth = 3, .subdirectories = 3, .files = 4});
    test::ScriptedMachine m;
    m.tail = "/s t=12:00 C:\\*.*";
    m.mapDrive('C', fixture.bytes());
    ASSERT_EQ(runProgram(m, [] { stampelMain(HostRequests{}); }), 0) << m.con;
    std::set<const std::uint8_t*> directoryBuffers;
    std::size_t directoryReads = 0;
    for (const test::TransferRecord& t : m.transfers) {
        if (t.write || t.firstSector < fixture.firstRootSector()) continue;
        directoryBuffers.insert(t.buffer);
        ++directoryReads;
    }
    EXPECT_GT(directoryReads, 30u) << "the tree is too small to show anything";
    EXPECT_EQ(directoryBuffers.size(), 4u);  // the root's and one for each level below it
}

}  // namespace
}  // namespace stampel
