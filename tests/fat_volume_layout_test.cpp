// The volume layout's derived rules, on named cases with the raw words they must give, and the
// long-name assembler fed entry by entry.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fat/long_name_assembler.h"
#include "fat/volume_layout.h"
#include "machine/run_errors.h"
#include "machine/termination.h"

namespace stampel::fat {
namespace {

// Fills what the cluster arithmetic needs, at 512 bytes a sector; the root and FAT fields keep
// their defaults, so a test that depends on them sets them itself.
VolumeLayout layoutOf(FatType type, std::uint16_t perCluster, std::uint32_t firstData,
                      std::uint32_t highest) {
    VolumeLayout l;
    l.type = type;
    l.bytesPerSector = 512;
    l.sectorsPerCluster = perCluster;
    l.firstDataSector = firstData;
    l.highestCluster = highest;
    return l;
}

// Cluster numbers start at 2, so the sector is firstData + (cluster - 2) * perCluster. For the
// FAT16 case: 0x0103 - 2 = 0x0101, times 4 is 0x0404, plus 0x0120 gives 0x0524.
TEST(VolumeLayout, FirstSectorOfACluster) {
    struct Case {
        const char* name;
        VolumeLayout layout;
        std::uint32_t cluster;
        std::uint32_t sector;
    } cases[] = {
        {"floppy, cluster 2 is the first data sector", layoutOf(FatType::fat12, 1, 33, 2848), 2, 33},
        {"floppy, the highest cluster", layoutOf(FatType::fat12, 1, 33, 2848), 2848, 2879},
        {"FAT16, four sectors a cluster", layoutOf(FatType::fat16, 4, 0x0120, 0x4000), 0x0103, 0x0524},
        {"FAT32, a cluster past 16 bits", layoutOf(FatType::fat32, 8, 0x2000, 0x100000), 0x12345, 0x00093A18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.layout.firstSectorOf(c.cluster), c.sector);
    }
}

TEST(VolumeLayout, AFirstSectorPast32BitsIsAnArithmeticOverflow) {
    // The cluster lies within the highest one, so the size of the result is what has to stop the
    // call: (0x02000000 - 2) * 128 = 0xFFFFFF00 still fits 32 bits, and adding 0x8000 carries past
    // them.
    VolumeLayout l = layoutOf(FatType::fat32, 128, 0x8000, 0x0FFFFFF5);
    try {
        l.firstSectorOf(0x02000000);
        // Reached only when the call returns normally; a wrapped sector number would otherwise
        // pass unnoticed.
        FAIL() << "no overflow";
    } catch (const ProgramHalt& halt) {
        EXPECT_TRUE(halt.runError);
        EXPECT_EQ(halt.exitCode, arithmeticOverflowError);
    }
}

// On FAT32 bit 0x0080 of the flags turns mirroring off, and the low bits then pick the copy, each
// copy lying sectorsPerFat after the one before. With 0x4082 the number is 2, giving 6 + 2 *
// 0x03F1; the 0x4000 bit must not leak into it.
TEST(VolumeLayout, FatCopyInUse) {
    struct Case {
        const char* name;
        FatType type;
        std::uint16_t flags;
        std::uint32_t sector;
    } cases[] = {
        {"FAT16 has no flags word: the first copy", FatType::fat16, 0x0081, 6},
        {"FAT32 mirrored: the first copy whatever the active number", FatType::fat32, 0x0001, 6},
        {"FAT32 mirroring off, FAT 0 active", FatType::fat32, 0x0080, 6},
        {"FAT32 mirroring off, FAT 1 active", FatType::fat32, 0x0081, 6 + 0x03F1},
        {"FAT32 mirroring off, FAT 3 active", FatType::fat32, 0x0083, 6 + 3 * 0x03F1},
        {"FAT32 bits above the mirroring bit are not the number", FatType::fat32, 0x4082, 6 + 2 * 0x03F1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VolumeLayout l;
        l.type = c.type;
        l.firstFatSector = 6;
        l.sectorsPerFat = 0x03F1;
        l.fatFlags = c.flags;
        EXPECT_EQ(l.fatInUseSector(), c.sector);
        // The table used for following chains has to start at the same copy, or chains would be
        // read from a FAT that is not in use.
        EXPECT_EQ(l.table().firstFatSector, c.sector);
    }
}

TEST(VolumeLayout, FirstClusterFromTheEntrysTwoWords) {
    // Both words are stored low byte first: 0x12 0x00 reads as 0x0012 and 0x56 0x34 as 0x3456. The
    // high word is left nonzero for all three types, so a FAT12 or FAT16 result that mixed it in
    // would show.
    std::array<std::uint8_t, entry::size> e{};
    e[entry::firstClusterHigh] = 0x12;
    e[entry::firstClusterHigh + 1] = 0x00;
    e[entry::firstCluster] = 0x56;
    e[entry::firstCluster + 1] = 0x34;
    struct Case {
        const char* name;
        FatType type;
        std::uint32_t cluster;
    } cases[] = {
        {"FAT12: the low word alone", FatType::fat12, 0x3456},
        {"FAT16: the low word alone", FatType::fat16, 0x3456},
        {"FAT32: the high word over the low", FatType::fat32, 0x00123456},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VolumeLayout l;
        l.type = c.type;
        EXPECT_EQ(l.firstClusterOf(e), c.cluster);
        // This overload takes the low word first, then the high one; swapped arguments would give
        // a different cluster on FAT32.
        EXPECT_EQ(l.firstClusterOf(0x3456, 0x0012), c.cluster);
    }
}

TEST(VolumeLayout, RootAndDataClusters) {
    VolumeLayout fixed = layoutOf(FatType::fat16, 4, 0x0120, 0x4000);
    fixed.firstRootSector = 0x0100;
    EXPECT_FALSE(fixed.rootIsChain());
    // A fixed root area runs from its first sector up to the first data sector: 0x0120 - 0x0100 =
    // 0x20.
    EXPECT_EQ(fixed.rootSectors(), 0x20u);
    VolumeLayout chain = layoutOf(FatType::fat32, 8, 0x2000, 0x100000);
    EXPECT_TRUE(chain.rootIsChain());
    EXPECT_FALSE(fixed.isDataCluster(1));
    EXPECT_TRUE(fixed.isDataCluster(2));
    // The highest cluster is itself a data cluster, so the range is inclusive at both ends: 2 to
    // 0x4000.
    EXPECT_TRUE(fixed.isDataCluster(0x4000));
    EXPECT_FALSE(fixed.isDataCluster(0x4001));
}

TEST(VolumeLayout, LongNameSlotsByTheirAttribute) {
    EXPECT_TRUE(isLongNameSlot(0x0F));
    EXPECT_TRUE(isLongNameSlot(0x3F));  // the four low bits decide, whatever stands above them
    EXPECT_FALSE(isLongNameSlot(0x0E));
    EXPECT_FALSE(isLongNameSlot(0x10));
    EXPECT_FALSE(isLongNameSlot(0x07));
}

// Long-name slots as they stand on disk, last piece first, for name and the short entry.
using Entry = std::array<std::uint8_t, entry::size>;

// Reads exactly the name field's length from name11 without checking, so the string must be padded
// to 11 characters. A nonzero first replaces the first byte after the copy, which is how a deleted
// entry is made.
Entry shortEntry(const char* name11, std::uint8_t first = 0) {
    Entry e{};
    for (std::size_t i = 0; i < entry::nameLength; ++i) e[i] = static_cast<std::uint8_t>(name11[i]);
    if (first != 0) e[0] = first;
    e[entry::attribute] = entry::archive;
    return e;
}

// Builds the slots from the highest piece down to piece 1, so index 0 holds the piece with the
// last-piece flag. They carry the checksum of shortOne's name, which ties them to that entry. The
// piece count rounds up: 17 characters at 13 a piece give 2, and 13 give 1. An empty name gives no
// slots.
std::vector<Entry> slotsFor(std::u16string_view name, const Entry& shortOne) {
    std::uint8_t sum = longName::shortNameChecksum(std::span(shortOne).first(entry::nameLength));
    std::size_t pieces = (name.size() + longName::unitsPerPiece - 1) / longName::unitsPerPiece;
    std::vector<Entry> slots;
    for (std::size_t p = pieces; p-- > 0;) {
        Entry e{};
        e[longName::order] = static_cast<std::uint8_t>((p + 1) | (p + 1 == pieces ? longName::lastPieceFlag : 0));
        e[entry::attribute] = longName::attributes;
        e[longName::checksum] = sum;
        for (std::size_t i = 0; i < longName::unitsPerPiece; ++i) {
            std::size_t at = p * longName::unitsPerPiece + i;
            // One zero unit follows the name and 0xFFFF fills the rest. For the 17-character name,
            // piece 2 holds units 13 to 25: four characters, the zero at 17, then fill. A name
            // that exactly fills its pieces never reaches the zero.
            char16_t u = at < name.size() ? name[at] : at == name.size() ? u'\0' : u'\xFFFF';
            e[longName::unitOffsets[i]] = static_cast<std::uint8_t>(u & 0xFF);
            e[longName::unitOffsets[i] + 1] = static_cast<std::uint8_t>(u >> 8);
        }
        slots.push_back(e);
    }
    return slots;
}

TEST(LongNameAssembler, GivesTheNameOnlyForTheShortEntryItBelongsTo) {
    const Entry plain = shortEntry("NOTESF~1TXT");
    const std::u16string notes = u"Notes for you.txt";      // two slots, a terminator in the second
    const std::u16string exact = u"Thirteen char";          // one slot, no terminator
    struct Case {
        const char* name;
        std::vector<Entry> entries;  // the short entry last
        bool named;
        std::u16string longName;
    } cases[] = {
        {"two slots in order", slotsFor(notes, plain), true, notes},
        {"a name that fills its slot", slotsFor(exact, plain), true, exact},
        {"no slots", {}, false, u""},
    };
    // Takes its vector by value, so the table's entries stay as they are, and appends the short
    // entry that the table itself leaves out.
    auto withShort = [&](std::vector<Entry> v) { v.push_back(plain); return v; };
    // The slots are well formed among themselves but carry the checksum of a different short name
    // than the one fed after them.
    std::vector<Entry> wrongSum = slotsFor(notes, shortEntry("OTHER   TXT"));
    std::vector<Entry> swapped = slotsFor(notes, plain);
    std::swap(swapped[0], swapped[1]);
    std::vector<Entry> missingFirst = slotsFor(notes, plain);
    // Piece 1 stands last in the vector, next to the short entry, so dropping the back element
    // removes the start of the name.
    missingFirst.pop_back();
    std::vector<Entry> deletedBetween = slotsFor(notes, plain);
    deletedBetween.push_back(shortEntry("GONE    TXT", entry::deletedMarker));
    std::vector<Entry> tooMany = slotsFor(notes, plain);
    tooMany[0][longName::order] = longName::lastPieceFlag | 21;
    struct Broken {
        const char* name;
        std::vector<Entry> entries;
    } broken[] = {
        {"another entry's checksum", wrongSum},
        {"slots out of order", swapped},
        {"the first piece missing", missingFirst},
        {"a deleted entry between", deletedBetween},
        {"a piece number past 20", tooMany},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LongNameAssembler a;
        std::vector<Entry> all = withShort(c.entries);
        // Slots alone never complete a name; with no slots the loop does not run, and the short
        // entry is the first thing fed.
        for (std::size_t i = 0; i + 1 < all.size(); ++i) EXPECT_FALSE(a.feed(all[i]));
        EXPECT_EQ(a.feed(all.back()), c.named);
        EXPECT_EQ(std::u16string(a.name()), c.longName);
    }
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.name);
        LongNameAssembler a;
        for (const Entry& e : b.entries) a.feed(e);
        EXPECT_FALSE(a.feed(plain));
        // A refused sequence must leave no partial text behind for a caller that reads the name
        // anyway.
        EXPECT_TRUE(a.name().empty());
    }
}

TEST(LongNameAssembler, ANameServesOneShortEntryOnly) {
    const Entry first = shortEntry("NOTESF~1TXT");
    LongNameAssembler a;
    for (const Entry& e : slotsFor(u"Notes for you.txt", first)) a.feed(e);
    EXPECT_TRUE(a.feed(first));
    // The checksum would still match here, so the refusal has to come from the name having been
    // used up by the call before.
    EXPECT_FALSE(a.feed(first));  // the same short name again, with no slots before it
    // A slot without the last-piece flag after a finished name starts nothing.
    std::vector<Entry> slots = slotsFor(u"Notes for you.txt", first);
    // Index 1 is piece 1, with a matching checksum but no last-piece flag; if pieces of the
    // finished name were still held, it could wrongly complete them again.
    a.feed(slots[1]);
    EXPECT_FALSE(a.feed(first));
}

}  // namespace
}  // namespace stampel::fat
