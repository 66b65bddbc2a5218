#pragma once
// The numbers of the run-time errors the program can end with.

namespace stampel {

constexpr int rangeCheckError = 201;
constexpr int stackOverflowError = 202;
constexpr int heapOverflowError = 203;
constexpr int arithmeticOverflowError = 215;

}  // namespace stampel
