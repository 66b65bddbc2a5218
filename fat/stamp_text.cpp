#include "fat/stamp_text.h"

#include <cstdio>

#include "fat/stamp.h"

namespace stampel::fat {

namespace {

// "HH:MM:SS" from a packed time word, or "HH:MM:SS.hh" with hundredths past its second.
std::string clockText(std::uint16_t time, bool withHundredths, unsigned hundredths = 0) {
    char text[32];
    TimeFields t = unpackTime(time);
    unsigned centiseconds = 100u * t.second + hundredths;
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", t.hour, t.minute, centiseconds / 100);
    std::string out = text;
    if (withHundredths) {
        std::snprintf(text, sizeof text, ".%02u", centiseconds % 100);
        out += text;
    }
    return out;
}

}  // namespace

std::string dateText(std::uint16_t date) {
    char text[16];
    DateFields d = unpackDate(date);
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", d.year, d.month, d.day);
    return text;
}

std::string stampText(std::uint16_t date, std::uint16_t time) {
    return dateText(date) + " " + clockText(time, false);
}

std::string creationText(std::uint16_t date, std::uint16_t time, std::uint8_t hundredths) {
    return dateText(date) + " " + clockText(time, true, hundredths);
}

}  // namespace stampel::fat
