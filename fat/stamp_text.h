#pragma once
// Stamps as text, to the second: the form both commands show them in.

#include <cstdint>
#include <string>

namespace stampel::fat {

// "YYYY-MM-DD" from a packed date word, fields shown as stored even when they name no real date
// (month 0, day 0).
std::string dateText(std::uint16_t date);

// "YYYY-MM-DD HH:MM:SS" from the packed words (hour 31 and minute 63 shown as stored).
std::string stampText(std::uint16_t date, std::uint16_t time);

// The creation stamp, "YYYY-MM-DD HH:MM:SS.hh", its hundredths added to the time word's seconds.
std::string creationText(std::uint16_t date, std::uint16_t time, std::uint8_t hundredths);

}  // namespace stampel::fat
