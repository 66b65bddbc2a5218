#pragma once
// A copy out of a file mapping that survives the file's failure. Touching a mapped page that the
// file no longer holds (another program cut the file short) or that its storage cannot deliver
// raises SIGBUS instead of returning an error; inside a guarded copy that signal ends the copy
// with false, as a failed read would, instead of ending the program.

#include <cstddef>
#include <cstdint>

namespace stampel::host {

// Copies n bytes from mapped to out; false when the mapping could not deliver them.
bool guardedCopy(std::uint8_t* out, const std::uint8_t* mapped, std::size_t n);

}  // namespace stampel::host
