#pragma once
// The DOS version the host reports unless --dos-version says otherwise.

#include <cstdint>

namespace stampel::host {

constexpr std::uint8_t defaultDosMajor = 7;
constexpr std::uint8_t defaultDosMinor = 10;

}  // namespace stampel::host
