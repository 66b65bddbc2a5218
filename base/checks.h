#pragma once
// Range and overflow checks. A value that would leave its field raises the run-time error
// (201 range check, 215 arithmetic overflow) instead of wrapping silently.

#include <concepts>
#include <cstddef>
#include <limits>
#include <utility>

#include "machine/run_errors.h"
#include "machine/termination.h"

namespace stampel {

// value converted to T; 201 when it does not fit.
template <std::integral T, std::integral V>
T checkedNarrow(V value) {
    if (!std::in_range<T>(value)) raiseRunError(rangeCheckError);
    return static_cast<T>(value);
}

// index when it lies below size; 201 otherwise.
inline std::size_t checkedIndex(std::size_t index, std::size_t size) {
    if (index >= size) raiseRunError(rangeCheckError);
    return index;
}

// The walk descends one level per directory; past this many levels it stops with a stack
// overflow while there is still room to report it.
constexpr int walkDepthBudget = 100;

inline void checkStackDepth(int depth) {
    if (depth > walkDepthBudget) raiseRunError(stackOverflowError);
}

template <std::integral T>
T checkedAdd(T a, T b) {
    T result;
    if (__builtin_add_overflow(a, b, &result)) raiseRunError(arithmeticOverflowError);
    return result;
}

template <std::integral T>
T checkedSub(T a, T b) {
    T result;
    if (__builtin_sub_overflow(a, b, &result)) raiseRunError(arithmeticOverflowError);
    return result;
}

template <std::integral T>
T checkedMul(T a, T b) {
    T result;
    if (__builtin_mul_overflow(a, b, &result)) raiseRunError(arithmeticOverflowError);
    return result;
}

}  // namespace stampel
