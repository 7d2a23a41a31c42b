#!/usr/bin/env bash
# Every benchmark, one after the other: slotlamp beside setpci and lspci, then slotlampd beside its floor.
#   bench/run.sh [BIN]     BIN: the build's bin folder, default build/normal/bin
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/normal/bin}
if [ ! -x "$bin/slotlamp" ] || [ ! -x "$bin/slotlampd" ] || [ ! -x "$bin/poll_floor" ] || [ ! -x "$bin/simcard" ]; then
  cmake -S . -B build/normal >/dev/null
  cmake --build build/normal -j "$(nproc)" --target slotlamp slotlampd poll_floor simcard >/dev/null
  bin=build/normal/bin
fi
bench/slotlamp.sh "$bin"
echo
bench/slotlampd.sh "$bin"
