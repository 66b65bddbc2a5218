#include "image/lock_timeout.h"

#include "base/number_text.h"

namespace stampel::host {

bool parseLockSeconds(const char* name, std::string_view value, int& seconds, std::string& error) {
    if (!allDigits(value) || value.size() > 6) {
        error = std::string(name) + " takes whole seconds from 0 to 999999, for example 5, not \"" +
                std::string(value) + "\"";
        return false;
    }
    seconds = std::stoi(std::string(value));
    return true;
}

bool chooseLockTimeout(const std::optional<int>& option, const char* mtoolsLockTimeout, int& seconds,
                       std::string& error) {
    if (option) {
        seconds = *option;
        return true;
    }
    if (mtoolsLockTimeout != nullptr && *mtoolsLockTimeout != 0) {
        return parseLockSeconds("MTOOLS_LOCK_TIMEOUT", mtoolsLockTimeout, seconds, error);
    }
    seconds = defaultLockTimeoutSeconds;
    return true;
}

}  // namespace stampel::host
