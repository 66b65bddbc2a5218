#pragma once
// Passes the host options that concern the drives to the drive table, for the facilities the
// table offers: a lock time-out, an undo log, the undo of a log, and whether writes will come.
// Each call says whether the table took it, so that an option it cannot honour is refused
// rather than silently ignored.

#include <chrono>
#include <concepts>
#include <string>

namespace stampel::host {

enum class Hook { done, failed, unavailable };

template <typename Table>
Hook passLockTimeout(Table& table, double seconds) {
    if constexpr (requires { table.setLockTimeout(seconds); }) {
        table.setLockTimeout(seconds);
        return Hook::done;
    } else if constexpr (requires { table.setLockTimeout(std::chrono::milliseconds{}); }) {
        table.setLockTimeout(std::chrono::milliseconds{static_cast<long long>(seconds * 1000)});
        return Hook::done;
    } else {
        return Hook::unavailable;
    }
}

// The undo log that records every change the run makes to the drives.
template <typename Table>
Hook passUndoLog(Table& table, const std::string& file, std::string& failure) {
    if constexpr (requires { { table.setUndoLog(file, failure) } -> std::convertible_to<bool>; }) {
        return table.setUndoLog(file, failure) ? Hook::done : Hook::failed;
    } else if constexpr (requires { table.setUndoLog(file); }) {
        table.setUndoLog(file);
        return Hook::done;
    } else {
        return Hook::unavailable;
    }
}

// Puts back the stamps an undo log recorded.
template <typename Table>
Hook passUndo(Table& table, const std::string& file, std::string& failure) {
    if constexpr (requires { { table.applyUndoLog(file, failure) } -> std::convertible_to<bool>; }) {
        return table.applyUndoLog(file, failure) ? Hook::done : Hook::failed;
    } else {
        return Hook::unavailable;
    }
}

// A hint only: without it the table assumes writes will come.
template <typename Table>
void passWritesExpected(Table& table, bool expected) {
    if constexpr (requires { table.setWritesExpected(expected); }) table.setWritesExpected(expected);
}

}  // namespace stampel::host
