#include "undo/record.h"

#include <algorithm>
#include <cstring>

#include "base/le.h"
#include "image/checksum.h"

namespace stampel::host::undofile {

namespace {

constexpr char fileMagic[] = "STMPUNDO";
constexpr char recordMagic[] = "SREC";
constexpr char closingMagic[] = "SEND";
constexpr std::uint32_t version = 2;

namespace head {
constexpr std::size_t magic = 0;    // 8 bytes
constexpr std::size_t version = 8;  // 32 bits
constexpr std::size_t flags = 12;   // 32 bits
constexpr std::uint32_t allStamps = 0x1;
}  // namespace head

namespace closing {
constexpr std::size_t magic = 0;    // 4 bytes
constexpr std::size_t length = 4;   // 32 bits, the whole record
constexpr std::size_t records = 8;  // 64 bits
constexpr std::size_t checksum = 16;
constexpr std::size_t size = 24;
}  // namespace closing

namespace at {
constexpr std::size_t magic = 0;  // 4 bytes
constexpr std::size_t length = 4;
constexpr std::size_t offset = 8;
constexpr std::size_t sectors = 16;
constexpr std::size_t bytesPerSector = 20;
constexpr std::size_t bootChecksum = 22;
constexpr std::size_t firstSector = 30;
constexpr std::size_t count = 34;
constexpr std::size_t pathLength = 36;
constexpr std::size_t path = recordHeadSize;
}  // namespace at

constexpr std::size_t checksumSize = 8;

void put64(std::span<std::uint8_t> b, std::size_t offset, std::uint64_t v) {
    store32(b, offset, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
    store32(b, offset + 4, static_cast<std::uint32_t>(v >> 32));
}

std::uint64_t get64(std::span<const std::uint8_t> b, std::size_t offset) {
    return load32(b, offset) | (std::uint64_t{load32(b, offset + 4)} << 32);
}

std::uint64_t recordLength(std::size_t pathLength, std::uint16_t count, std::uint16_t bps) {
    return at::path + pathLength + 2 * std::uint64_t{count} * bps + checksumSize;
}

bool startsLike(std::span<const std::uint8_t> bytes, const char* magic) {
    std::size_t n = std::min(bytes.size(), std::strlen(magic));
    return std::memcmp(bytes.data(), magic, n) == 0;
}

std::string damaged(std::size_t position, const std::string& why) {
    return "undo log record at byte " + std::to_string(position) + " is damaged (" + why + ")";
}

// One record at the start of r. 1: decoded, 0: cut short, -1: damaged.
int decodeRecord(std::span<const std::uint8_t> r, std::size_t position, UndoRecord& record,
                 std::size_t& length, std::string& reason) {
    if (r.size() < at::path) {
        if (startsLike(r, recordMagic)) return 0;
        reason = damaged(position, "no record mark");
        return -1;
    }
    if (!startsLike(r.subspan(at::magic, 4), recordMagic)) {
        reason = damaged(position, "no record mark");
        return -1;
    }
    std::uint16_t bps = load16(r, at::bytesPerSector);
    std::uint16_t count = load16(r, at::count);
    std::uint16_t pathLength = load16(r, at::pathLength);
    std::uint64_t expected = recordLength(pathLength, count, bps);
    if (bps < 512 || bps > 4096 || count == 0 || load32(r, at::length) != expected) {
        reason = damaged(position, "inconsistent sizes");
        return -1;
    }
    if (r.size() < expected) return 0;
    length = static_cast<std::size_t>(expected);
    std::size_t body = length - checksumSize;
    if (fnv1a64(r.subspan(0, body)) != get64(r, body)) {
        reason = damaged(position, "checksum mismatch");
        return -1;
    }
    record.volume.offset = get64(r, at::offset);
    record.volume.sectors = load32(r, at::sectors);
    record.volume.bytesPerSector = bps;
    record.volume.bootChecksum = get64(r, at::bootChecksum);
    record.firstSector = load32(r, at::firstSector);
    record.count = count;
    const std::uint8_t* p = r.data() + at::path;
    record.volume.imagePath.assign(reinterpret_cast<const char*>(p), pathLength);
    std::size_t data = std::size_t{count} * bps;
    p += pathLength;
    record.oldBytes.assign(p, p + data);
    record.newBytes.assign(p + data, p + 2 * data);
    return 1;
}

bool decodeHeader(std::span<const std::uint8_t> log, bool& allStamps) {
    if (!startsLike(log.subspan(head::magic, 8), fileMagic) || load32(log, head::version) != version) return false;
    std::uint32_t flags = load32(log, head::flags);
    allStamps = (flags & head::allStamps) != 0;
    return (flags & ~head::allStamps) == 0;
}

// The closing record at the start of rest, which must end the log and count its records.
bool decodeClosing(std::span<const std::uint8_t> rest, std::size_t position, DecodedLog& decoded,
                   std::string& reason) {
    if (rest.size() < closing::size) return true;  // cut short: as if it were not there
    if (rest.size() > closing::size || load32(rest, closing::length) != closing::size) {
        reason = damaged(position, "the closing record is not the log's end");
        return false;
    }
    if (fnv1a64(rest.subspan(0, closing::checksum)) != get64(rest, closing::checksum)) {
        reason = damaged(position, "checksum mismatch");
        return false;
    }
    if (get64(rest, closing::records) != decoded.records.size()) {
        reason = damaged(position, "the closing record counts " + std::to_string(get64(rest, closing::records)) +
                                       " records, the log holds " + std::to_string(decoded.records.size()));
        return false;
    }
    decoded.closed = true;
    return true;
}

}  // namespace

std::vector<std::uint8_t> header(bool allStamps) {
    std::vector<std::uint8_t> h(headerSize, 0);
    std::memcpy(h.data() + head::magic, fileMagic, 8);
    store32(h, head::version, version);
    store32(h, head::flags, allStamps ? head::allStamps : 0);
    return h;
}

std::vector<std::uint8_t> encodeClosing(std::uint64_t records) {
    std::vector<std::uint8_t> c(closing::size, 0);
    std::memcpy(c.data() + closing::magic, closingMagic, 4);
    store32(c, closing::length, closing::size);
    put64(c, closing::records, records);
    put64(c, closing::checksum, fnv1a64(std::span(c).subspan(0, closing::checksum)));
    return c;
}

std::vector<std::uint8_t> encode(const UndoRecord& record) {
    const VolumeIdentity& v = record.volume;
    std::size_t pathLength = std::min<std::size_t>(v.imagePath.size(), 0xFFFF);
    std::size_t data = record.oldBytes.size();
    std::vector<std::uint8_t> r(
        static_cast<std::size_t>(recordLength(pathLength, record.count, v.bytesPerSector)), 0);
    std::memcpy(r.data() + at::magic, recordMagic, 4);
    store32(r, at::length, static_cast<std::uint32_t>(r.size()));
    put64(r, at::offset, v.offset);
    store32(r, at::sectors, v.sectors);
    store16(r, at::bytesPerSector, v.bytesPerSector);
    put64(r, at::bootChecksum, v.bootChecksum);
    store32(r, at::firstSector, record.firstSector);
    store16(r, at::count, record.count);
    store16(r, at::pathLength, static_cast<std::uint16_t>(pathLength));
    std::uint8_t* p = r.data() + at::path;
    std::memcpy(p, v.imagePath.data(), pathLength);
    std::memcpy(p + pathLength, record.oldBytes.data(), data);
    std::memcpy(p + pathLength + data, record.newBytes.data(), data);
    std::size_t body = r.size() - checksumSize;
    put64(r, body, fnv1a64(std::span(r).subspan(0, body)));
    return r;
}

bool peekVolume(std::span<const std::uint8_t> logStart, VolumeIdentity& volume) {
    bool allStamps = false;
    if (logStart.size() < headerSize + at::path || !decodeHeader(logStart, allStamps)) return false;
    std::span<const std::uint8_t> r = logStart.subspan(headerSize);
    std::uint16_t pathLength = load16(r, at::pathLength);
    if (!startsLike(r, recordMagic) || r.size() < at::path + pathLength) return false;
    volume.imagePath.assign(reinterpret_cast<const char*>(r.data() + at::path), pathLength);
    volume.offset = get64(r, at::offset);
    volume.bytesPerSector = load16(r, at::bytesPerSector);
    return true;
}

std::uint64_t longestLog(std::size_t pathLength, std::uint16_t bytesPerSector,
                         std::uint64_t directorySectors) {
    return headerSize + directorySectors * recordLength(pathLength, 1, bytesPerSector) + closing::size;
}

bool decode(std::span<const std::uint8_t> log, DecodedLog& decoded, std::string& reason) {
    decoded = DecodedLog{};
    // A run makes its log with the header in one write, at its first write; a file without
    // a byte of it is no log (a run killed between the two wrote nothing either).
    if (log.empty()) {
        reason = "not an undo log (the file is empty)";
        return false;
    }
    if (log.size() < headerSize) {
        // A run killed while it wrote the header wrote nothing else.
        std::vector<std::uint8_t> expected = header(false);
        if (std::equal(log.begin(), log.end(), expected.begin())) return true;
        reason = "not an undo log";
        return false;
    }
    if (!decodeHeader(log, decoded.allStamps)) {
        reason = "not an undo log (or one of another version)";
        return false;
    }
    for (std::size_t position = headerSize; position < log.size();) {
        std::span<const std::uint8_t> rest = log.subspan(position);
        if (startsLike(rest, closingMagic) && !startsLike(rest, recordMagic)) {
            return decodeClosing(rest, position, decoded, reason);
        }
        UndoRecord record;
        std::size_t length = 0;
        int r = decodeRecord(rest, position, record, length, reason);
        if (r < 0) return false;
        if (r == 0) return true;  // cut short: the log ends there, without its closing record
        decoded.records.push_back(std::move(record));
        position += length;
    }
    return true;
}

}  // namespace stampel::host::undofile
