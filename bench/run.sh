#!/usr/bin/env bash
# Every benchmark, one after the other: slotlamp beside setpci and lspci, then slotlampd beside its floor.
#   bench/run.sh [BIN]     BIN: the build's bin folder; without it, build/normal/bin, built where needed
set -euo pipefail
here=$(dirname "$0")
"$here/slotlamp.sh" "$@"
echo
"$here/slotlampd.sh" "$@"
