#pragma once
// How long a run waits for another program's lock on an image.

#include <optional>
#include <string>
#include <string_view>

namespace stampel::host {

// When nothing says otherwise.
constexpr int defaultLockTimeoutSeconds = 30;

// Whole seconds from 0 to 999999 in value, which name (an option or a variable) gave. False with
// a reason otherwise.
bool parseLockSeconds(const char* name, std::string_view value, int& seconds, std::string& error);

// The lock timeout of a run: --lock-timeout, else MTOOLS_LOCK_TIMEOUT as mtools takes it (whole
// seconds; unset or empty counts as not given), else the default. False with a reason when the
// variable holds anything else.
bool chooseLockTimeout(const std::optional<int>& option, const char* mtoolsLockTimeout, int& seconds,
                       std::string& error);

}  // namespace stampel::host
