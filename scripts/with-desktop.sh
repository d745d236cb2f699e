#!/usr/bin/env bash
# Runs a command on a desktop of its own: a virtual X server, a D-Bus session
# and a window manager. Several can run side by side: the X server picks a free
# display itself, and each desktop has its own runtime folder.
set -euo pipefail

if [[ "${1:-}" == --inside-desktop ]]; then
  # Inside the D-Bus session: start the accessibility bus and the window
  # manager as a desktop session does, wait until they are up, run the command.
  settings=$2
  shift 2
  # The services of the desktop keep their settings (the accessibility switch
  # among them) in a store of its own: it starts as a new user's would, and
  # what a test turns on stays in this desktop.
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.UpdateActivationEnvironment "{'XDG_CONFIG_HOME': '$settings'}" >/dev/null
  # A session starts the accessibility bus at once; its launcher then puts the
  # bus's address on the root window, where some toolkits (Qt) look for it.
  XDG_CONFIG_HOME="$settings" /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  bus=$!
  for _ in $(seq 1 600); do
    xprop -root AT_SPI_BUS 2>/dev/null | grep -q '= "' && break
    kill -0 "$bus" 2>/dev/null || break
    sleep 0.05
  done
  if ! xprop -root AT_SPI_BUS 2>/dev/null | grep -q '= "'; then
    echo "with-desktop: the accessibility bus did not start" >&2
    exit 1
  fi
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  for _ in $(seq 1 600); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.05
  done
  if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    echo "with-desktop: the window manager did not start" >&2
    exit 1
  fi
  status=0
  "$@" || status=$?
  kill "$wm" "$bus" 2>/dev/null || true
  exit $status
fi

folder=$(mktemp -d "${TMPDIR:-/tmp}/zelkai-desktop-XXXXXX")
xserver=
cleanup() {
  bash "$(dirname "$0")/end-desktop-processes.sh" "$folder/runtime" $$
  if [[ -n "$xserver" ]]; then
    kill "$xserver" 2>/dev/null || true
    wait "$xserver" 2>/dev/null || true
  fi
  rm -rf "$folder"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Xvfb writes the display it took once it accepts clients; ZELKAI_DESKTOP_SCREEN
# sets another screen size (WIDTHxHEIGHTxDEPTH).
mkfifo "$folder/display"
Xvfb -displayfd 3 -screen 0 "${ZELKAI_DESKTOP_SCREEN:-1280x800x24}" -nolisten tcp -noreset >"$folder/xvfb.log" 2>&1 3>"$folder/display" &
xserver=$!
if ! read -r -t 60 number <"$folder/display" || [[ -z "$number" ]]; then
  echo "with-desktop: the X server did not start" >&2
  cat "$folder/xvfb.log" >&2
  exit 1
fi

export DISPLAY=":$number"
unset WAYLAND_DISPLAY XAUTHORITY
# An X11 desktop, even when started from a Wayland one.
export XDG_SESSION_TYPE=x11
mkdir -m 700 "$folder/runtime" "$folder/settings"
export XDG_RUNTIME_DIR="$folder/runtime"
# WebKitGTK under a bare X server: no GPU buffers, no compositing.
export WEBKIT_DISABLE_DMABUF_RENDERER=1
export WEBKIT_DISABLE_COMPOSITING_MODE=1
export LIBGL_ALWAYS_SOFTWARE=1
export NO_AT_BRIDGE=1
status=0
dbus-run-session -- bash "$0" --inside-desktop "$folder/settings" "$@" || status=$?
exit $status
