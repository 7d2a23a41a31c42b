#!/usr/bin/env bash
# slotlamp beside the standard tools on the same simulated trees:
#   slotlamp z z  against  setpci reading a drive's status byte  (1 switch)
#   slotlamp 0 z  against  lspci -n                               (32 switches)
# and slotlamp's peak memory. Goals: ratios at most 1.0 and 0.5, peak RSS at most 4 MiB.
#   bench/slotlamp.sh [BIN]     BIN: the build's bin folder, default build/normal/bin
set -euo pipefail
given=${1:+$(realpath -m "$1")}
cd "$(dirname "$0")/.."
bin=${given:-build/normal/bin}
if [ ! -x "$bin/slotlamp" ] || [ ! -x "$bin/simcard" ]; then
  if [ $# -gt 0 ]; then
    echo "slotlamp.sh: no slotlamp and simcard in $bin" >&2
    exit 1
  fi
  cmake -S . -B build/normal >/dev/null
  cmake --build build/normal -j "$(nproc)" --target slotlamp simcard >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bin/simcard" create "$work/one" 1 08 0b
"$bin/simcard" create "$work/many" 32 08 0b
export PLXPCI_SYSFS_ROOT

mean() { awk -F, -v c="$2" 'NR > 1 && $1 == c { print $2 }' "$1"; }

PLXPCI_SYSFS_ROOT=$work/one
probe="$bin/slotlamp z z"
setpci="setpci -A linux-sysfs -O sysfs.path=$work/one/bus/pci -s 03:00.0 44.b"
hyperfine -N -w 20 -r 300 --export-csv "$work/one.csv" "$probe" "$setpci" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }

PLXPCI_SYSFS_ROOT=$work/many
report="$bin/slotlamp 0 z"
lspci="lspci -A linux-sysfs -O sysfs.path=$work/many/bus/pci -n"
hyperfine -N -w 20 -r 300 --export-csv "$work/many.csv" "$report" "$lspci" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }

rss=$(/usr/bin/time -f %M "$bin/slotlamp" 0 z 2>&1 >/dev/null | tail -n 1)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
us() { awk -v s="$1" 'BEGIN { printf "%.0f", s * 1e6 }'; }
p=$(mean "$work/one.csv" "$probe"); s=$(mean "$work/one.csv" "$setpci")
r=$(mean "$work/many.csv" "$report"); l=$(mean "$work/many.csv" "$lspci")
echo "slotlamp z z, 1 switch:    $(us "$p") us   setpci 44.b: $(us "$s") us   ratio $(ratio "$p" "$s") (goal <= 1.0)"
echo "slotlamp 0 z, 32 switches: $(us "$r") us   lspci -n:    $(us "$l") us   ratio $(ratio "$r" "$l") (goal <= 0.5)"
echo "slotlamp peak RSS: $rss KiB (goal <= 4096 KiB)"
