#!/usr/bin/env bash
# Every test: a normal build, then a build with AddressSanitizer and
# UndefinedBehaviorSanitizer. Each runs against simulated trees only.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

for kind in normal sanitize; do
  build=build/$kind
  sanitize=OFF
  [ "$kind" = sanitize ] && sanitize=ON
  cmake -S . -B "$build" -DORVANTA_SANITIZE=$sanitize >/dev/null
  cmake --build "$build" -j "$jobs"
  ctest --test-dir "$build" --output-on-failure -j "$jobs"
done
