#pragma once
// What a failed system call on an image or a log says.

#include <cerrno>
#include <cstring>
#include <string>

namespace stampel::host {

// The system's text for errno value error, for "cannot open: ..." reasons.
inline std::string because(int error) { return std::strerror(error); }

// True when error means that the file may not be written (rather than that writing failed).
inline bool writeRefused(int error) { return error == EACCES || error == EROFS || error == EPERM; }

}  // namespace stampel::host
