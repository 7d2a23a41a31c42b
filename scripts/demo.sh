#!/usr/bin/env bash
# The main job: builds the four Linux programs (slotlamp, slotlampd, slotpanel
# with its logo, simcard) and runs slotlamp on a simulated ORVANTA DUO card
# (one switch, drive 0 active, drive 1 ready for removal) in a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/normal >/dev/null
cmake --build build/normal -j "$(nproc)" --target slotlamp slotlampd slotpanel simcard >/dev/null
bin=build/normal/bin

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
"$bin/simcard" create "$tree" 1 08 0b
export PLXPCI_SYSFS_ROOT=$tree

for args in "z z" "0 z" "1 z" "0 b"; do
  echo "\$ slotlamp $args        (LED data word before: $("$bin/simcard" led "$tree"))"
  status=0
  # shellcheck disable=SC2086
  "$bin/slotlamp" $args || status=$?
  echo "[exit status $status; LED data word after: $("$bin/simcard" led "$tree")]"
  echo
done
