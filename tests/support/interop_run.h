#pragma once
// One checked run of the real binary on a volume that mkfs.fat, mtools or sfdisk made: the run
// succeeds, only the stamp bytes of the entries it reports changed differ afterwards (the
// write stamp; with --all-stamps the creation stamp and the last-access date too), those
// entries read back through mdir with the new stamp, fsck.fat finds nothing, and a second run
// finds nothing left to change. For tests that know STAMPEL_BINARY.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/le.h"
#include "fat/entry.h"
#include "support/interop.h"

namespace stampel::test {

inline ProcessResult runStampel(std::vector<std::string> args) {
    args.insert(args.begin(), STAMPEL_BINARY);
    return runProcess(args);
}

// The date parts of a checked run and the stamp that they give.
inline const std::vector<std::string>& newStampParts() {
    static const std::vector<std::string> parts{"d=02-03-2001", "t=13:45:10"};
    return parts;
}
constexpr std::uint16_t newTimeWord = (13 << 11) | (45 << 5) | 5;
constexpr std::uint16_t newDateWord = ((2001 - 1980) << 9) | (3 << 5) | 2;
inline const char* newStampShown() { return "2001-03-02 13:45"; }

// A volume inside an image file: the whole file, a partition (@N) or a byte offset.
struct VolumeUnderTest {
    std::string image;              // path of the image file
    std::string driveSuffix;        // "", "@5", "@@1048576"
    std::uint64_t offset = 0;       // of the volume in the file, bytes
    std::uint64_t length = 0;       // of the volume, bytes; 0: to the end of the file
    std::string target = "C:\\*.*"; // the directory argument
    StampBytes stamps = StampBytes::writeOnly;  // StampBytes::all: the run uses --all-stamps
    std::vector<std::string> hostOptions;       // more host options for every run
};

// Bytes compared before and after: images are compared up to here; beyond it they must stay
// holes (the big sparse volumes hold all their entries near the start).
constexpr std::size_t comparedBytes = 64u << 20;

inline ProcessResult runOn(const VolumeUnderTest& v, std::vector<std::string> programArgs) {
    std::vector<std::string> args{"--drive", "C=" + v.image + v.driveSuffix, "--date-format", "dmy"};
    if (v.stamps == StampBytes::all) args.push_back("--all-stamps");
    args.insert(args.end(), v.hostOptions.begin(), v.hostOptions.end());
    args.insert(args.end(), programArgs.begin(), programArgs.end());
    return runStampel(args);
}

inline std::string mtoolsImage(const VolumeUnderTest& v) {
    return v.offset == 0 ? v.image : v.image + "@@" + std::to_string(v.offset);
}

inline void expectFsckClean(const VolumeUnderTest& v, const TempDir& scratch) {
    std::string path = v.image;
    if (v.offset != 0 || v.length != 0) {
        path = scratch.file("extracted.img");
        std::string count = v.length == 0 ? "" : " count=" + std::to_string(v.length / 512);
        ProcessResult dd = shellIn(scratch.path(), "dd if=" + shellQuote(v.image) + " of=" + shellQuote(path) +
                                                       " bs=512 skip=" + std::to_string(v.offset / 512) +
                                                       count + " status=none");
        ASSERT_EQ(dd.exitCode, 0) << dd.err;
    }
    EXPECT_EQ(fsckFindings(path), "");
}

// The run with /s and the new stamp over target; returns the number of entries it changed.
inline std::size_t checkedRun(const VolumeUnderTest& v, const TempDir& scratch) {
    const std::vector<std::uint8_t> before = readFilePrefix(v.image, comparedBytes);
    std::vector<std::string> args{"/s"};
    args.insert(args.end(), newStampParts().begin(), newStampParts().end());
    args.push_back(v.target);
    ProcessResult r = runOn(v, args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<EntryLine> lines = entryLines(r.out);
    std::size_t changed = 0;
    for (const EntryLine& e : lines) changed += e.changed ? 1 : 0;
    EXPECT_GT(changed, 0u) << r.out;

    const std::vector<std::uint8_t> after = readFilePrefix(v.image, comparedBytes);
    ImageDiff diff = compareImages(before, after, v.stamps);
    EXPECT_TRUE(diff.foreignBytes.empty()) << "first foreign byte at " << diff.foreignBytes.front();
    EXPECT_FALSE(hasDataFrom(v.image, comparedBytes)) << "data written beyond the compared part";
    // Each changed entry is one 32-byte slot, and holds exactly the new stamp.
    EXPECT_EQ(diff.changedSlots.size(), changed) << r.out;
    for (std::size_t slot : diff.changedSlots) {
        EXPECT_GE(slot, v.offset) << "outside the volume";
        if (v.length != 0) {
            EXPECT_LT(slot, v.offset + v.length) << "outside the volume";
        }
        std::span<const std::uint8_t> entry(after.data() + slot, 32);
        EXPECT_EQ(load16(entry, fat::entry::time), newTimeWord) << "entry at " << slot;
        EXPECT_EQ(load16(entry, fat::entry::date), newDateWord) << "entry at " << slot;
        if (v.stamps == StampBytes::all) {
            EXPECT_EQ(load8(entry, fat::entry::creationHundredths), 0) << "creation hundredths of the entry at " << slot;
            EXPECT_EQ(load16(entry, fat::entry::creationTime), newTimeWord) << "creation time of the entry at " << slot;
            EXPECT_EQ(load16(entry, fat::entry::creationDate), newDateWord) << "creation date of the entry at " << slot;
            EXPECT_EQ(load16(entry, fat::entry::accessDate), newDateWord) << "access date of the entry at " << slot;
        }
    }
    for (const std::string& p : stampsNotReadBack(lines, mtoolsImage(v), newStampShown())) {
        ADD_FAILURE() << p;
    }
    expectFsckClean(v, scratch);

    // Nothing is left to change: every line says so and the image stays as it is.
    ProcessResult again = runOn(v, args);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    std::vector<EntryLine> second = entryLines(again.out);
    EXPECT_EQ(second.size(), lines.size());
    for (const EntryLine& e : second) EXPECT_FALSE(e.changed) << e.path;
    EXPECT_EQ(readFilePrefix(v.image, comparedBytes), after);
    return changed;
}

// The stampel binary is the real program (the host layer answers --version).
// A run refused before anything is read or written: exit code 1, the reason on the first line of
// standard error, no entry line, the image as it was.
inline void expectRefused(const VolumeUnderTest& v, const std::string& reason) {
    const std::vector<std::uint8_t> before = readFile(v.image);
    ProcessResult r = runOn(v, {"/s", "t=12:00", "C:\\*.*"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "stampel: C: " + v.image + ": " + reason + "\n");
    EXPECT_TRUE(entryLines(r.out).empty()) << r.out;
    EXPECT_EQ(readFile(v.image), before);
}

inline bool stampelReady() { return runStampel({"--version"}).exitCode == 0; }

}  // namespace stampel::test
