#pragma once
// Exit codes of orderly ends and failures. A run-time error ends with its error number instead.

namespace stampel::exitcode {

constexpr int success = 0;      // completed walk, synopsis, Exit answer, Esc at a paging prompt
constexpr int refused = 1;      // nothing changed: bad command line, host option or drive
constexpr int diskFailure = 2;  // a transfer failed during the walk; some changes may be on disk
constexpr int outputFailure = 3;  // standard output could not be written; the run itself completed

}  // namespace stampel::exitcode
