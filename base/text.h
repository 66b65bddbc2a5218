#pragma once
// A byte string of at most N characters (code page 437). Every store cuts at N without notice,
// so the truncation rules of the program's texts live here and nowhere else.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/checks.h"

namespace stampel {

template <std::size_t N>
class Text {
    static_assert(N <= 255, "texts hold at most 255 characters");

public:
    Text() = default;
    // Only the bytes in use are copied: the rest of the array is never read, and the walk makes
    // texts of 255 for every directory it enters.
    Text(const Text& other) : length(other.length) { std::copy_n(other.bytes.begin(), length, bytes.begin()); }
    Text& operator=(const Text& other) {
        if (this == &other) return *this;
        length = other.length;
        std::copy_n(other.bytes.begin(), length, bytes.begin());
        return *this;
    }
    Text(std::string_view s) { assign(s); }  // NOLINT: implicit by design, cuts on store
    Text(const char* s) : Text(std::string_view(s)) {}
    template <std::size_t M>
    Text(const Text<M>& other) : Text(other.view()) {}

    static constexpr std::size_t capacity() { return N; }

    void assign(std::string_view s) {
        length = static_cast<std::uint8_t>(std::min(s.size(), N));
        std::copy_n(s.data(), length, bytes.begin());
    }

    Text& operator+=(std::string_view s) {
        std::size_t room = N - length;
        std::size_t take = std::min(room, s.size());
        std::copy_n(s.data(), take, bytes.begin() + length);
        length = static_cast<std::uint8_t>(length + take);
        return *this;
    }
    Text& operator+=(char c) { return *this += std::string_view(&c, 1); }
    template <std::size_t M>
    Text& operator+=(const Text<M>& other) { return *this += other.view(); }

    std::size_t size() const { return length; }
    bool empty() const { return length == 0; }

    char operator[](std::size_t i) const { return bytes[checkedIndex(i, length)]; }
    void set(std::size_t i, char c) { bytes[checkedIndex(i, length)] = c; }

    std::string_view view() const { return std::string_view(bytes.data(), length); }
    operator std::string_view() const { return view(); }  // NOLINT
    std::string str() const { return std::string(view()); }

    // Removes the first n characters (all of them when n exceeds the length).
    void erasePrefix(std::size_t n) {
        std::size_t cut = std::min<std::size_t>(n, length);
        std::copy(bytes.begin() + cut, bytes.begin() + length, bytes.begin());
        length = static_cast<std::uint8_t>(length - cut);
    }

    friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }

private:
    // Not zeroed, as only bytes[0, length) is ever read.
    std::array<char, N> bytes;
    std::uint8_t length = 0;
};

using Text255 = Text<255>;

}  // namespace stampel
