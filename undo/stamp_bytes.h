#pragma once
// Which bytes of a directory sector a run may change: the one rule that the write-back of a
// sector and the undo of a log both follow.

#include <cstddef>
#include <cstdint>
#include <span>

namespace stampel::host {

// Whether the byte at offset (within its 32-byte entry) belongs to a stamp that a run may
// rewrite: the time and date words (bytes 22-25) always; the creation stamp and the
// last-access date (bytes 13-19) when the run had --all-stamps.
bool stampByte(std::size_t offsetInEntry, bool allStamps);

// Whether two copies of one directory sector (a whole number of entries) differ only in stamp
// bytes.
bool onlyStampBytesDiffer(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, bool allStamps);

}  // namespace stampel::host
