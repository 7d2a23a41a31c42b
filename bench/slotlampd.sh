#!/usr/bin/env bash
# slotlampd on a simulated tree of 32 switches (64 slots), beside its floor,
# poll_floor: a bare program that makes only the system calls one poll per slot
# must make, on the same tree, with the same one-second sleep between passes.
# Prints the system calls per slot per poll (strace -f -c -z over a few passes) and
# the CPU time per pass of both, measured the same way in alternating rounds.
#   bench/slotlampd.sh [BIN]     BIN: the build's bin folder, default build/normal/bin
#   PASSES=N                     passes measured per round, default 3
#   ROUNDS=N                     rounds of each program, default 5
set -euo pipefail
given=${1:+$(realpath -m "$1")}
cd "$(dirname "$0")/.."

SWITCHES=32
SLOTS=$((SWITCHES * 2))
PASSES=${PASSES:-3}
ROUNDS=${ROUNDS:-5}
GOAL_CALLS=13
GOAL_RATIO=1.2

bin=${given:-build/normal/bin}
if [ ! -x "$bin/slotlampd" ] || [ ! -x "$bin/poll_floor" ] || [ ! -x "$bin/simcard" ]; then
  if [ $# -gt 0 ]; then
    echo "slotlampd.sh: no slotlampd, poll_floor and simcard in $bin" >&2
    exit 1
  fi
  cmake -S . -B build/normal >/dev/null
  cmake --build build/normal -j "$(nproc)" --target slotlampd poll_floor simcard >/dev/null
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

# The program's name and the start of the line it prints once its start-up is done.
SERVICE=("$bin/slotlampd" '^Run ZARNCO_ORVANTA NVMe LED Service')
FLOOR=("$bin/poll_floor" '^poll_floor polls')

# Waits up to 20 s for the start line $2 in the output file $1.
wait_for_start() {
  for _ in $(seq 400); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "slotlampd.sh: $(basename "$3") did not start" >&2
  exit 1
}

# Traces one run of program $1 (start line $2) that ends $3 seconds after its
# start line; the summary goes to $4.
# Only calls that succeed count: an openat2 that a rename elsewhere on the
# machine raced fails with EAGAIN and is retried, by both programs alike.
traced_run() {
  strace -f -c -z -o "$4" "$1" >"$4.out" &
  local tracer=$!
  started+=("$tracer")
  wait_for_start "$4.out" "$2" "$1"
  sleep "$3"
  local program
  program=$(pgrep -P "$tracer")
  kill -TERM "$program"
  wait "$tracer" || true
}

calls() { awk -v name="$2" '$NF == name { n += $4 } END { print n + 0 }' "$1"; }
sleeps() { awk '$NF ~ /nanosleep/ { n += $4 } END { print n + 0 }' "$1"; }

# Counts the calls of $PASSES passes of program $1 (start line $2): the start-up
# and the first sleep alone, then the same with the passes. Passes fall between
# the sleeps, half a second away from any of them. Sets per_slot and breakdown.
count_calls() {
  local name
  name=$(basename "$1")
  traced_run "$1" "$2" 0.5 "$work/$name.short"
  traced_run "$1" "$2" "$(awk -v p="$PASSES" 'BEGIN { print p + 0.5 }')" "$work/$name.long"
  local short=$work/$name.short long=$work/$name.long
  local passes=$(($(sleeps "$long") - $(sleeps "$short")))
  if [ "$passes" -ne "$PASSES" ]; then
    echo "slotlampd.sh: expected $PASSES passes of $name, counted $passes" >&2
    exit 1
  fi
  local polls=$((passes * SLOTS))
  local poll_calls=$((($(calls "$long" total) - $(sleeps "$long")) - ($(calls "$short" total) - $(sleeps "$short"))))
  per_slot=$(awk -v c="$poll_calls" -v p="$polls" 'BEGIN { printf "%.2f", c / p }')
  # Which calls a poll makes, per slot, the most made first.
  breakdown=$(awk -v polls="$polls" '
    $NF == "total" || $NF ~ /nanosleep/ || $4 !~ /^[0-9]+$/ { next }
    FNR == NR { short[$NF] = $4; next }
    { n = ($4 - short[$NF]) / polls; if (n > 0) printf "%s %g\n", $NF, n }
  ' "$short" "$long" | sort -k2,2nr -k1,1 | paste -sd, - | sed 's/,/, /g')
}

count_calls "${FLOOR[@]}"
floor_breakdown=$breakdown
count_calls "${SERVICE[@]}"
if [ "$breakdown" != "$floor_breakdown" ]; then
  echo "slotlampd.sh: the floor's calls per slot differ from the service's:" >&2
  echo "  service: $breakdown" >&2
  echo "  floor:   $floor_breakdown" >&2
  exit 1
fi

# CPU time of a program, from the scheduler's count of nanoseconds run.
cpu_ns() {
  if [ -r "/proc/$1/schedstat" ]; then
    awk '{ print $1 }' "/proc/$1/schedstat"
  else
    awk -v tick="$(getconf CLK_TCK)" '{ printf "%d\n", ($14 + $15) * 1e9 / tick }' "/proc/$1/stat"
  fi
}

# Sets ran_ns to the CPU nanoseconds of $PASSES untraced passes of program $1
# (start line $2), in the same window as the counted ones.
cpu_run() {
  "$1" >"$work/cpu.out" &
  local program=$!
  started+=("$program")
  wait_for_start "$work/cpu.out" "$2" "$1"
  sleep 0.5
  local before after
  before=$(cpu_ns "$program")
  sleep "$PASSES"
  after=$(cpu_ns "$program")
  kill -TERM "$program"
  wait "$program" || true
  ran_ns=$((after - before))
}

# The two take turns, so a busy moment of the machine falls on both alike; the
# median round of each counts, so one such moment does not decide the ratio.
ms_per_pass() { awk -v ns="$1" -v n="$PASSES" 'BEGIN { printf "%.2f", ns / 1e6 / n }'; }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
service_ns=() floor_ns=()
for _ in $(seq "$ROUNDS"); do
  cpu_run "${SERVICE[@]}"
  service_ns+=("$ran_ns")
  cpu_run "${FLOOR[@]}"
  floor_ns+=("$ran_ns")
done
service_ms=$(ms_per_pass "$(median "${service_ns[@]}")")
floor_ms=$(ms_per_pass "$(median "${floor_ns[@]}")")
ratio=$(awk -v s="$(median "${service_ns[@]}")" -v f="$(median "${floor_ns[@]}")" 'BEGIN { printf "%.2f", s / f }')
rounds() { for ns in "$@"; do printf ' %s' "$(ms_per_pass "$ns")"; done; }

verdict() { awk -v x="$1" -v goal="$2" 'BEGIN { print (x <= goal ? "met" : "MISSED") }'; }

echo "slotlampd on $SWITCHES switches ($SLOTS slots), $ROUNDS rounds of $PASSES passes beside poll_floor"
printf '  system calls per slot per poll  %s  goal at most %s  %s\n' "$per_slot" "$GOAL_CALLS" \
  "$(verdict "$per_slot" "$GOAL_CALLS")"
printf '    (%s; and one sleep per pass; the floor makes the same)\n' "$breakdown"
printf '  CPU time per pass  service %s ms  floor %s ms  ratio %s  goal at most %s  %s\n' \
  "$service_ms" "$floor_ms" "$ratio" "$GOAL_RATIO" "$(verdict "$ratio" "$GOAL_RATIO")"
printf '    (median of the rounds; per round, ms: service%s; floor%s)\n' "$(rounds "${service_ns[@]}")" \
  "$(rounds "${floor_ns[@]}")"
