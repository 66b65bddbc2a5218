#!/usr/bin/env bash
# Installs what the tests need (as root; otherwise names what is missing and stops), then builds
# Stampel and runs every test twice: a plain build with g++ and a build with AddressSanitizer and
# UndefinedBehaviorSanitizer with clang.
set -euo pipefail
cd "$(dirname "$0")/.."
tests/needs.sh
export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"
jobs=$(nproc)
if [ "$jobs" -gt 8 ]; then jobs=8; fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTAMPEL_TESTS=ON -DSTAMPEL_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

CXX=clang++ cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DSTAMPEL_SANITIZE=ON -DSTAMPEL_TESTS=ON -DSTAMPEL_WERROR=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize -j "$jobs" --output-on-failure
