#!/usr/bin/env bash
# Measures how long building and testing take, and how well the test run is
# spread over the cores. Prints the compile time, the test run's wall time,
# the sum of the tests' own times and their ratio (a run spread over n cores
# nears 1/n), the CPU time the run used and the machine's load meanwhile.
#
#   scripts/test-times.sh [--clone] [--build DIR] [--jobs N] [--cpus LIST] [--] [ctest arguments]
#
#   --clone      a fresh clone of HEAD in a temporary folder: installs, configures
#                and builds there (make build), then tests; removed afterwards
#   --build DIR  an existing build folder: tests only (default: build)
#   --jobs N     compile jobs and parallel tests (default: the cores it may use)
#   --cpus LIST  runs everything on these cores only (taskset -c LIST)
# Further arguments go to ctest, e.g. -L integration or -R '^mainwindow\.'.
set -euo pipefail

source_folder="$(cd "$(dirname "$0")/.." && pwd)"
clone=0
build="$source_folder/build"
jobs=
cpus=
while [[ $# -gt 0 ]]; do
  case "$1" in
    --clone) clone=1; shift ;;
    --build) build="$(realpath "$2")"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --cpus) cpus="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done

pin=()
if [[ -n "$cpus" ]]; then
  pin=(taskset -c "$cpus")
fi
if [[ -z "$jobs" ]]; then
  jobs=$("${pin[@]}" nproc)
fi

load() { cut -d' ' -f1-3 /proc/loadavg; }
now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

echo "machine: $(nproc) cores, load $(load) at start; jobs $jobs${cpus:+, cores $cpus}"

if [[ $clone == 1 ]]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/zelkai-clone-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  git clone --quiet --no-hardlinks "$source_folder" "$work/zelkai"
  git -C "$work/zelkai" checkout --quiet "$(git -C "$source_folder" rev-parse HEAD)"
  cd "$work/zelkai"
  start=$(now)
  "${pin[@]}" make deps >/dev/null
  deps_end=$(now)
  "${pin[@]}" make build JOBS="$jobs" WERROR=ON >"$work/build.log" 2>&1 || { tail -n 50 "$work/build.log"; exit 1; }
  build_end=$(now)
  build="$work/zelkai/build"
  echo "dependencies: $(seconds "$start" "$deps_end") s"
  echo "compile: $(seconds "$deps_end" "$build_end") s ($(grep -c '^\[' "$work/build.log" || true) build steps)"
fi

mkdir -p "$build/Testing"
log="$build/Testing/test-times.log"
times=$(mktemp)
start=$(now)
status=0
# GNU time writes the CPU time the run used, children included.
/usr/bin/time -f '%U %S' -o "$times" "${pin[@]}" ctest --test-dir "$build" -j "$jobs" "$@" >"$log" 2>&1 || status=$?
end=$(now)
wall=$(seconds "$start" "$end")
read -r user system < <(tail -n 1 "$times")

# "  3/15 Test  #7: online ....   Passed    0.28 sec"
sum=$(awk '/ Test +#[0-9]+: / && / sec$/ { s += $(NF - 1) } END { printf "%.1f", s }' "$log")
count=$(awk '/ Test +#[0-9]+: / && / sec$/ { n++ } END { print n + 0 }' "$log")
echo "tests: $count, wall $wall s, sum of test times $sum s, wall/sum $(awk -v w="$wall" -v s="$sum" 'BEGIN { printf "%.3f", (s > 0) ? w / s : 0 }')"
echo "cpu: $(awk -v u="$user" -v s="$system" -v w="$wall" 'BEGIN { printf "%.0f s user+system, %.2f cores busy on average", u + s, (u + s) / w }')"
echo "longest:"
awk '/ Test +#[0-9]+: / && / sec$/ { printf "  %8.1f s  %s\n", $(NF - 1), $4 }' "$log" | sort -rn | awk 'NR <= 8'
grep -E '^[0-9]+% tests passed' "$log" || true
grep -E '^\s+[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Not Run|Exception|Subprocess aborted)' "$log" || true
echo "load at end: $(load)"
echo "ctest's output: $log"
rm -f "$times"
exit $status
