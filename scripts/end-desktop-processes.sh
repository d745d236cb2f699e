#!/usr/bin/env bash
# Ends every process left running on a test desktop: whatever carries the
# desktop's runtime folder in its environment. A service the session bus
# started can outlive the bus, and it holds the output of whoever ran the
# desktop open (a test runner then waits for it until its time limit).
# Usage: end-desktop-processes.sh <runtime folder> [pid to spare...]
set -uo pipefail
marker="XDG_RUNTIME_DIR=$1"
shift
spare=" $$ $PPID $* "

left() {
  local file pid
  for file in $(grep -lzxF -- "$marker" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${file#/proc/}
    pid=${pid%/environ}
    # Not this script's own shells, nor what has ended since (grep itself).
    [[ "$spare" == *" $pid "* || "$pid" == "$BASHPID" || ! -e /proc/$pid ]] || echo "$pid"
  done
}

pids=$(left)
[[ -z "$pids" ]] && exit 0
kill $pids 2>/dev/null
for _ in $(seq 1 50); do
  pids=$(left)
  [[ -z "$pids" ]] && exit 0
  sleep 0.1
done
kill -KILL $pids 2>/dev/null
exit 0
