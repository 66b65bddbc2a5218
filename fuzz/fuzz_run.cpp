#include "fuzz_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>

#include "driver/driver.h"
#include "image/boot_sector.h"
#include "machine/termination.h"
#include "support/scripted_machine.h"

namespace stampel::fuzz {

namespace {

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::abort();
}

// Exit codes a run may end with: the orderly ends, and the run-time errors that hostile input
// may raise through the checks (range, stack depth budget, heap, arithmetic overflow).
bool expectedExit(int code) {
    return code == 0 || code == 1 || code == 2 || code == 201 || code == 202 || code == 203 ||
           code == 215;
}

std::set<std::uint32_t> writtenSectors(const std::vector<test::TransferRecord>& transfers) {
    std::set<std::uint32_t> written;
    for (const auto& t : transfers) {
        if (!t.write) continue;
        for (std::uint32_t i = 0; i < t.count; ++i) written.insert(t.firstSector + i);
    }
    return written;
}

// A changed byte must be a stamp byte of an entry the walk may change: a live short entry, not
// behind the end marker of its sector.
void checkSector(const std::uint8_t* before, const std::uint8_t* after, std::size_t bps,
                 std::uint32_t sector) {
    bool endSeen = false;
    for (std::size_t slot = 0; slot < bps; slot += 32) {
        const std::uint8_t* was = before + slot;
        bool differs = std::memcmp(was, after + slot, 32) != 0;
        if (differs) {
            std::string where = "sector " + std::to_string(sector) + " entry " + std::to_string(slot / 32);
            if (endSeen || was[0] == 0x00) broken(where + " lies behind the end marker");
            if (was[0] == 0xE5) broken(where + " is a deleted entry");
            if ((was[11] & 0x0F) == 0x0F) broken(where + " is a long-name entry");
            for (std::size_t i = 0; i < 32; ++i) {
                if ((i < 22 || i > 25) && was[i] != after[slot + i]) {
                    broken(where + " byte " + std::to_string(i) + " changed");
                }
            }
        }
        if (was[0] == 0x00) endSeen = true;
    }
}

void checkImage(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after,
                const host::VolumeGeometry& g, const std::vector<test::TransferRecord>& transfers) {
    if (before.size() != after.size()) broken("the image changed its size");
    std::set<std::uint32_t> written = writtenSectors(transfers);
    if (!written.empty() && *written.begin() < g.firstRootSector) {
        broken("sector " + std::to_string(*written.begin()) + " before the root directory was written");
    }
    const std::size_t bps = g.bytesPerSector;
    for (std::size_t at = 0; at < before.size(); at += bps) {
        if (std::memcmp(before.data() + at, after.data() + at, bps) == 0) continue;
        auto sector = static_cast<std::uint32_t>(at / bps);
        if (written.count(sector) == 0) broken("sector " + std::to_string(sector) + " changed unwritten");
        checkSector(before.data() + at, after.data() + at, bps, sector);
    }
}

}  // namespace

void runAndCheck(const Input& input) {
    test::ScriptedMachine m;
    m.tail = input.tail;
    m.keys = input.keys;
    m.version = input.dosVersion;
    m.dateFormat = input.dateFormat;
    std::vector<std::uint8_t> image = input.image;
    host::VolumeGeometry g;
    std::string reason;
    bool volume = image.size() >= 512 && host::decodeBootSector(image, g, reason);
    if (volume) {
        std::size_t size = std::size_t{g.totalSectors} * g.bytesPerSector;
        if (size > (g.isFat32() ? largestFat32Image : largestImage)) return;
        image.resize(size, 0);
        m.mapDrive('C', image);
    }
    int code = runProgram(m, [] { stampelMain(HostRequests{}); });
    if (!m.endedWith || *m.endedWith != code) broken("the run did not end through the machine");
    if (!expectedExit(code)) broken("exit code " + std::to_string(code));
    if (!volume) {
        if (!m.transfers.empty()) broken("a transfer on a refused drive");
        return;
    }
    checkImage(image, m.image('C'), g, m.transfers);
}

}  // namespace stampel::fuzz
