#!/usr/bin/env bash
# Runs a command inside a D-Bus session and a virtual X server with a window manager.
set -euo pipefail

if [[ "${ZELKAI_IN_DESKTOP:-}" == 1 ]]; then
  # Inside: start the window manager, wait until it owns the screen, run the command.
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
  status=0
  "$@" || status=$?
  kill "$wm" 2>/dev/null || true
  exit $status
fi

export ZELKAI_IN_DESKTOP=1
# WebKitGTK under a bare X server: no GPU buffers, no compositing.
export WEBKIT_DISABLE_DMABUF_RENDERER=1
export WEBKIT_DISABLE_COMPOSITING_MODE=1
export LIBGL_ALWAYS_SOFTWARE=1
export NO_AT_BRIDGE=1
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash "$0" "$@"
