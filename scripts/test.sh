#!/usr/bin/env bash
# Every test: the Windows cross build with its own tests under Wine, then a
# normal build and a build with AddressSanitizer and UndefinedBehaviorSanitizer.
# They run against simulated trees; the normal build also runs slotkeeper under
# Wine as a service, and its real_kernel test inside a QEMU guest that it boots itself.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

# slotkeeper.exe and PlxApi720.dll, cross-built with mingw-w64; their own tests
# run under Wine. The normal build's Wine tests then run them as a service.
cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
cmake --build build/windows -j "$jobs"
ctest --test-dir build/windows --output-on-failure -j "$jobs"

for kind in normal sanitize; do
  build=build/$kind
  sanitize=OFF
  [ "$kind" = sanitize ] && sanitize=ON
  # The Wine tests and the real-kernel test run once, in the normal build.
  windows_bin=""
  [ "$kind" = normal ] && windows_bin=$PWD/build/windows/bin
  cmake -S . -B "$build" -DORVANTA_SANITIZE=$sanitize -DORVANTA_WINDOWS_BIN="$windows_bin" >/dev/null
  cmake --build "$build" -j "$jobs"
  ctest --test-dir "$build" --output-on-failure -j "$jobs"
done
