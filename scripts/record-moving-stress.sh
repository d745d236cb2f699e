#!/usr/bin/env bash
# Rounds of a whole-screen recording started over moving content, on a busy
# machine: a 1440x900 screen filled by ffplay playing testsrc2, busy loops on
# the processor, a tray, and in each round the program started in a fresh profile
# holding one widget app whose page starts record.start 6 to 10 s after it
# loads (a second more each round, in turn), so that the start falls about
# the time of the program's heap trim, 10 s after launch. A round passes when the recording starts and the program is still
# running 5 s later; otherwise the round's log is printed, with the backtrace
# of its core file when one was written (core files are on).
# Run: bash scripts/record-moving-stress.sh [rounds] [busy loops] [program]
# (rounds 20, busy loops 8, program build/src/zelkai by default)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)

if [[ "${1:-}" != --inside ]]; then
  program=$(realpath "${3:-$here/../build/src/zelkai}")
  export ZELKAI_DESKTOP_SCREEN=1440x900x24
  exec bash "$here/with-desktop.sh" bash "$0" --inside "${1:-20}" "${2:-8}" "$program"
fi

rounds=$2
busy=$3
program=$4
folder=$(mktemp -d "${TMPDIR:-/tmp}/zelkai-record-stress-XXXXXX")
helpers=()
cleanup() {
  for pid in "${helpers[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT

ulimit -c unlimited
pattern=$(cat /proc/sys/kernel/core_pattern)
if [[ "$pattern" == \|* ]]; then
  echo "core files go to a program ($pattern): a crash's core is looked for there, not in the round's folder" >&2
fi

# A panel's tray, so that the program opens no window of its own.
status-notifier-watcher >/dev/null 2>&1 &
helpers+=($!)
ffplay -loglevel error -an -fs -noborder -f lavfi -i testsrc2=size=1440x900:rate=30 >"$folder/ffplay.log" 2>&1 &
helpers+=($!)
for _ in $(seq 1 "$busy"); do
  bash -c 'while :; do :; done' &
  helpers+=($!)
done


passed=0
failed=0
for round in $(seq 1 "$rounds"); do
  dir="$folder/round$round"
  home="$dir/home"
  app="$home/.local/share/ZelkAI/experiences/anything"
  id="app.zelkai.RecordStress$$n$round"
  mkdir -p "$app" "$home/.config/zelkai" "$home/.cache"
  printf '{"CFBundleIdentifier": "%s", "CFBundleDisplayName": "ZelkAI"}\n' "$id" >"$dir/Info.json"
  printf '{"ZelkAICreatedApps": ["anything"], "ZelkAIApp.anything": {"screen": "on"}}\n' >"$home/.config/zelkai/$id.json"
  printf '{"name": "Recorder", "window": "widget", "width": 300, "height": 200}\n' >"$app/app.json"
  delay=$((6000 + (round - 1) % 5 * 1000))
  printf '<!doctype html><p>recorder</p><script>\nzelk.ready();\nsetTimeout(() => zelk.record.start(), %d);\n</script>\n' \
    "$delay" >"$app/index.html"
  git -C "$app" init -q
  git -C "$app" -c user.name=Person -c user.email=person@example.com add -A
  git -C "$app" -c user.name=Person -c user.email=person@example.com commit -q -m Recorder

  log="$dir/program.log"
  (
    cd "$dir"
    export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"
    export XDG_STATE_HOME="$home/.local/state" ZELKAI_INFO_FILE="$dir/Info.json"
    exec "$program" >"$log" 2>&1
  ) &
  pid=$!
  outcome=
  for _ in $(seq 1 900); do
    if ! kill -0 "$pid" 2>/dev/null; then
      outcome=ended
      break
    fi
    # The recording has started once its file holds its first bytes.
    if [[ -n "$(find "$app/.support/recordings" -name '*.mp4' -size +0 2>/dev/null)" ]]; then
      outcome=recording
      break
    fi
    sleep 0.1
  done
  if [[ "$outcome" == recording ]]; then
    sleep 5
    kill -0 "$pid" 2>/dev/null || outcome=ended
  fi
  status=0
  if [[ "$outcome" != ended ]]; then
    kill -TERM "$pid" 2>/dev/null || true
  fi
  wait "$pid" || status=$?
  if [[ "$outcome" == recording ]]; then
    passed=$((passed + 1))
    echo "round $round: recorded (started ${delay} ms after the page loaded)"
    rm -rf "$dir"
    continue
  fi
  failed=$((failed + 1))
  echo "round $round: ${outcome:-timed out} (exit status $status; the page waited ${delay} ms)"
  dmesg 2>/dev/null | tail -n 5
  echo "--- the log's last lines ($log):"
  tail -n 30 "$log"
  for core in "$dir"/core*; do
    [[ -f "$core" ]] || continue
    echo "--- backtrace of $core:"
    gdb -q -batch -ex 'thread apply all bt 20' "$program" "$core" 2>/dev/null | tail -n 200
  done
done
echo "$passed of $rounds rounds recorded, $failed failed (busy loops: $busy; kept: $folder)"
[[ "$failed" == 0 ]]
