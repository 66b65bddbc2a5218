// The value of --drive: a letter, "=", the image, and an optional partition or offset suffix.

#include <cctype>
#include <limits>

#include "base/number_text.h"
#include "image/drive_table.h"

namespace stampel::host {

namespace {

constexpr unsigned highestPartitionNumber = 255;

// Decimal digits into value; false on overflow.
bool decimalValue(std::string_view digits, std::uint64_t& value) {
    value = 0;
    for (char c : digits) {
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
        value = value * 10 + d;
    }
    return true;
}

std::uint64_t unitOf(char suffix) {
    switch (std::toupper(static_cast<unsigned char>(suffix))) {
        case 'K': return 1024;
        case 'M': return 1024 * 1024;
        case 'G': return 1024 * 1024 * 1024;
        case 'S': return 512;
        default: return 0;
    }
}

// "1234", "64K", "63S": bytes into offset; false when it is none of these forms.
bool parseOffset(std::string_view text, std::uint64_t& offset) {
    std::uint64_t unit = 1;
    if (!text.empty() && !std::isdigit(static_cast<unsigned char>(text.back()))) {
        unit = unitOf(text.back());
        if (unit == 0) return false;
        text.remove_suffix(1);
    }
    std::uint64_t count = 0;
    if (!allDigits(text) || !decimalValue(text, count)) return false;
    if (count > std::numeric_limits<std::uint64_t>::max() / unit) return false;
    offset = count * unit;
    return true;
}

bool refuse(std::string& error, std::string_view option, std::string_view value, const std::string& why) {
    error = "bad " + std::string(option) + " value \"" + std::string(value) + "\": " + why;
    return false;
}

// "-1", "+5K": a number with a sign, which no partition number or offset has.
bool signedNumber(std::string_view tail) {
    return tail.size() >= 2 && (tail.front() == '-' || tail.front() == '+') &&
           std::isdigit(static_cast<unsigned char>(tail[1])) && tail.find('/') == std::string_view::npos;
}

// Splits off the last "@@OFFSET" or "@N" of target. A tail that is neither (it holds a
// slash, or does not begin with a digit or a sign) belongs to the image's name, which may
// hold '@'. option and value name the option in a refusal.
bool splitSuffix(std::string_view option, std::string_view value, std::string_view target, DriveSpec& driveSpec,
                 std::string& error) {
    auto bad = [&](const std::string& why) { return refuse(error, option, value, why); };
    auto badNumber = [&](std::string_view tail) {
        return bad("partition number " + std::string(tail) + " (1 to 255: a partition, or a boot image of an ISO image)");
    };
    driveSpec.where = DriveSpec::Where::automatic;
    driveSpec.image = std::string(target);
    auto atat = target.rfind("@@");
    if (atat != std::string_view::npos) {
        std::string_view tail = target.substr(atat + 2);
        if (tail.empty()) return bad("no offset after @@");
        if (signedNumber(tail)) {
            return bad("offset \"" + std::string(tail) + "\" has a sign; an offset counts bytes from the image's start");
        }
        if (tail.find('/') == std::string_view::npos &&
            std::isdigit(static_cast<unsigned char>(tail.front()))) {
            if (!parseOffset(tail, driveSpec.offset)) {
                return bad("offset \"" + std::string(tail) + "\" is not a number of bytes with an optional K, M, G or S");
            }
            driveSpec.where = DriveSpec::Where::offset;
            driveSpec.image = std::string(target.substr(0, atat));
            return true;
        }
    }
    auto at = target.rfind('@');
    if (at == std::string_view::npos) return true;
    std::string_view tail = target.substr(at + 1);
    if (tail.empty()) return bad("no partition number after @");
    if (signedNumber(tail) && allDigits(tail.substr(1))) return badNumber(tail);
    if (!allDigits(tail)) return true;
    std::uint64_t number = 0;
    if (!decimalValue(tail, number) || number == 0 || number > highestPartitionNumber) {
        return badNumber(tail);
    }
    driveSpec.where = DriveSpec::Where::partition;
    driveSpec.partition = static_cast<unsigned>(number);
    driveSpec.image = std::string(target.substr(0, at));
    return true;
}

}  // namespace

bool parseDriveOption(std::string_view value, char& letter, DriveSpec& driveSpec, std::string& error) {
    // The letter is tested and upper-cased as ASCII: what the C library's tables would say in
    // the "C" locale of the option parsing, without a call into them on every run.
    char first = value.empty() ? '\0' : value[0];
    bool upper = first >= 'A' && first <= 'Z';
    bool lower = first >= 'a' && first <= 'z';
    if (value.size() < 2 || value[1] != '=' || !(upper || lower)) {
        return refuse(error, "--drive", value, "expected L=IMAGE, L=IMAGE@N or L=IMAGE@@OFFSET with a drive letter A-Z");
    }
    DriveSpec parsed;
    if (!splitSuffix("--drive", value, value.substr(2), parsed, error)) return false;
    if (parsed.image.empty()) return refuse(error, "--drive", value, "no image named");
    letter = lower ? static_cast<char>(first - 'a' + 'A') : first;
    driveSpec = std::move(parsed);
    return true;
}

bool parseImageOption(std::string_view option, std::string_view value, DriveSpec& driveSpec, std::string& error) {
    DriveSpec parsed;
    if (!splitSuffix(option, value, value, parsed, error)) return false;
    if (parsed.image.empty()) return refuse(error, option, value, "no image named");
    driveSpec = std::move(parsed);
    return true;
}

}  // namespace stampel::host
