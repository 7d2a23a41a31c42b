#!/usr/bin/env bash
# slotlampd on a simulated tree of 32 switches (64 slots): system calls per
# slot per poll (strace -f -c over a few passes) and CPU time per pass.
#   bench/slotlampd.sh [BIN]     BIN: the build's bin folder, default build/normal/bin
#   PASSES=N                     passes measured, default 3
set -euo pipefail
cd "$(dirname "$0")/.."

SWITCHES=32
SLOTS=$((SWITCHES * 2))
PASSES=${PASSES:-3}
GOAL_CALLS=8
GOAL_CPU_MS=2

bin=${1:-build/normal/bin}
if [ ! -x "$bin/slotlampd" ] || [ ! -x "$bin/simcard" ]; then
  if [ $# -gt 0 ]; then
    echo "slotlampd.sh: no slotlampd and simcard in $bin" >&2
    exit 1
  fi
  cmake -S . -B build/normal >/dev/null
  cmake --build build/normal -j "$(nproc)" --target slotlampd simcard >/dev/null
fi
command -v strace >/dev/null || { echo "slotlampd.sh: strace is missing (scripts/setup.sh installs it)" >&2; exit 1; }

work=$(mktemp -d)
started=()
cleanup() {
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Every run reads the simulated tree, never /sys.
"$bin/simcard" create "$work/tree" "$SWITCHES" 08 08
export PLXPCI_SYSFS_ROOT=$work/tree

# Waits up to 20 s for the start message in an output file.
wait_for_start() {
  for _ in $(seq 400); do
    grep -q '^Run ZARNCO_ORVANTA NVMe LED Service' "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "slotlampd.sh: slotlampd did not start" >&2
  exit 1
}

# Traces one run that ends $1 seconds after the start message; the summary goes to $2.
traced_run() {
  strace -f -c -o "$2" "$bin/slotlampd" >"$2.out" &
  local tracer=$!
  started+=("$tracer")
  wait_for_start "$2.out"
  sleep "$1"
  local service
  service=$(pgrep -P "$tracer")
  kill -TERM "$service"
  wait "$tracer" || true
}

# The start-up and the first sleep alone, then the same with $PASSES passes more.
# Passes fall between the sleeps, half a second away from any of them.
traced_run 0.5 "$work/short"
traced_run "$(awk -v p="$PASSES" 'BEGIN { print p + 0.5 }')" "$work/long"

calls() { awk -v name="$2" '$NF == name { n += $4 } END { print n + 0 }' "$1"; }
sleeps() { awk '$NF ~ /nanosleep/ { n += $4 } END { print n + 0 }' "$1"; }

passes=$(($(sleeps "$work/long") - $(sleeps "$work/short")))
if [ "$passes" -ne "$PASSES" ]; then
  echo "slotlampd.sh: expected $PASSES passes, counted $passes" >&2
  exit 1
fi
polls=$((passes * SLOTS))
poll_calls=$((($(calls "$work/long" total) - $(sleeps "$work/long")) - ($(calls "$work/short" total) - $(sleeps "$work/short"))))
per_slot=$(awk -v c="$poll_calls" -v p="$polls" 'BEGIN { printf "%.2f", c / p }')
# Which calls a poll makes, per slot.
breakdown=$(awk -v polls="$polls" '
  $NF == "total" || $NF ~ /nanosleep/ || $4 !~ /^[0-9]+$/ { next }
  FNR == NR { short[$NF] = $4; next }
  { n = ($4 - short[$NF]) / polls; if (n > 0) printf "%s%s %g", sep, $NF, n; sep = ", " }
' "$work/short" "$work/long")

# CPU time of the same passes, untraced, from the scheduler's count of nanoseconds run.
cpu_ns() {
  if [ -r "/proc/$1/schedstat" ]; then
    awk '{ print $1 }' "/proc/$1/schedstat"
  else
    awk -v tick="$(getconf CLK_TCK)" '{ printf "%d\n", ($14 + $15) * 1e9 / tick }' "/proc/$1/stat"
  fi
}
"$bin/slotlampd" >"$work/cpu.out" &
service=$!
started+=("$service")
wait_for_start "$work/cpu.out"
sleep 0.5
before=$(cpu_ns "$service")
sleep "$PASSES"
after=$(cpu_ns "$service")
kill -TERM "$service"
wait "$service" || true
cpu_ms=$(awk -v a="$after" -v b="$before" -v p="$PASSES" 'BEGIN { printf "%.2f", (a - b) / 1e6 / p }')

verdict() { awk -v x="$1" -v goal="$2" 'BEGIN { print (x <= goal ? "met" : "MISSED") }'; }

echo "slotlampd on $SWITCHES switches ($SLOTS slots), $PASSES passes"
printf '  system calls per slot per poll  %8s     goal at most %s     %s\n' "$per_slot" "$GOAL_CALLS" \
  "$(verdict "$per_slot" "$GOAL_CALLS")"
printf '    (%s; and one sleep per pass)\n' "$breakdown"
printf '  CPU time per pass               %8s ms  goal at most %s ms  %s\n' "$cpu_ms" "$GOAL_CPU_MS" \
  "$(verdict "$cpu_ms" "$GOAL_CPU_MS")"
