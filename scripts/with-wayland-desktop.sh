#!/usr/bin/env bash
# Runs a command on a Wayland desktop of its own: a headless sway with
# XWayland, a D-Bus session, PipeWire with WirePlumber, and the desktop portal
# with the wlroots backend, which shares the one screen without asking and
# picks the colour in the middle of the screen as if the person had. The
# command runs with DISPLAY set to sway's XWayland and WAYLAND_DISPLAY to
# sway's socket (a full path), and ZELKAI_PORTAL_PID naming the desktop
# portal's process.
# Several can run side by side: each has its own runtime folder and sockets.
set -euo pipefail

if [[ "${1:-}" == --inside-desktop ]]; then
  shift
  folder=$ZELKAI_WAYLAND_FOLDER
  pids=()
  stop_all() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  }
  trap stop_all EXIT
  wait_for() { # seconds, description, test...
    local tries=$(( $1 * 20 )) what=$2
    shift 2
    for _ in $(seq 1 "$tries"); do
      "$@" && return 0
      sleep 0.05
    done
    echo "with-wayland-desktop: $what did not start" >&2
    for log in "$folder"/*.log; do echo "--- $log" >&2; tail -n 20 "$log" >&2; done
    exit 1
  }

  # sway refuses to run as root: there it runs as nobody, in a runtime
  # folder of its own that root still reaches. It names its socket
  # wayland-N, starts XWayland at once, lets this script's user (named when
  # the config is written) connect to it, and writes the X display it got.
  sway_runtime=$XDG_RUNTIME_DIR
  runas=()
  if [[ $(id -u) -eq 0 ]]; then
    sway_runtime="$folder/sway-runtime"
    mkdir -m 700 "$sway_runtime"
    chown nobody: "$sway_runtime"
    runas=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  fi
  cat >"$folder/sway.config" <<CONFIG
output HEADLESS-1 resolution 1280x800 position 0 0
xwayland force
default_border none
focus_follows_mouse no
exec sh -c 'xhost +si:localuser:$(id -un) >/dev/null && printenv DISPLAY >"$sway_runtime/display.part" && mv "$sway_runtime/display.part" "$sway_runtime/display"'
CONFIG
  chmod 644 "$folder/sway.config"
  env XDG_RUNTIME_DIR="$sway_runtime" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    "${runas[@]}" sway --config "$folder/sway.config" >"$folder/sway.log" 2>&1 &
  pids+=($!)
  wait_for 30 "sway" test -s "$sway_runtime/display"
  WAYLAND_DISPLAY=$(find "$sway_runtime" -maxdepth 1 -name 'wayland-*' -type s | head -n 1)
  SWAYSOCK=$(find "$sway_runtime" -maxdepth 1 -name 'sway-ipc.*' -type s | head -n 1)
  DISPLAY=$(cat "$sway_runtime/display")
  export WAYLAND_DISPLAY SWAYSOCK DISPLAY
  wait_for 30 "XWayland" bash -c 'timeout 5 xdpyinfo >/dev/null 2>&1'

  pipewire >"$folder/pipewire.log" 2>&1 &
  pids+=($!)
  wait_for 30 "PipeWire" test -S "$XDG_RUNTIME_DIR/pipewire-0"
  wireplumber >"$folder/wireplumber.log" 2>&1 &
  pids+=($!)

  cat >"$folder/portal-wlr.config" <<CONFIG
[screencast]
chooser_type=none
output_name=HEADLESS-1
CONFIG
  # sway draws in software here and so names no DMA-BUF format for its
  # frames, which the wlroots portal (0.7) wants before it shares a screen;
  # it is lent the shared-memory one (scripts/screencopy-shm-format.c).
  cc -shared -fPIC -O2 -Wall -Wextra -Werror -o "$folder/screencopy-shm-format.so" \
    "$(dirname "$0")/screencopy-shm-format.c" -ldl
  # Its colour picker reads with grim the point slurp lets the person click;
  # here the person clicks the middle of the screen.
  mkdir "$folder/person"
  printf '#!/bin/sh\necho "640,400 1x1"\n' >"$folder/person/slurp"
  chmod 755 "$folder/person/slurp"
  PATH="$folder/person:$PATH" LD_PRELOAD="$folder/screencopy-shm-format.so" \
    /usr/libexec/xdg-desktop-portal-wlr -c "$folder/portal-wlr.config" -l INFO \
    >"$folder/portal-wlr.log" 2>&1 &
  pids+=($!)
  wait_for 30 "the wlroots portal" bash -c \
    'dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner string:org.freedesktop.impl.portal.desktop.wlr 2>/dev/null | grep -q true'
  # The desktop portal offers the screenshot interface, and with it the
  # colour picker, only beside an Access backend: GTK's.
  /usr/libexec/xdg-desktop-portal-gtk >"$folder/portal-gtk.log" 2>&1 &
  pids+=($!)
  wait_for 30 "the GTK portal" bash -c \
    'dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner string:org.freedesktop.impl.portal.desktop.gtk 2>/dev/null | grep -q true'
  /usr/libexec/xdg-desktop-portal -r >"$folder/portal.log" 2>&1 &
  pids+=($!)
  export ZELKAI_PORTAL_PID=$!
  wait_for 30 "the desktop portal" bash -c \
    'dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner string:org.freedesktop.portal.Desktop 2>/dev/null | grep -q true'

  status=0
  "$@" || status=$?
  exit $status
fi

folder=$(mktemp -d "${TMPDIR:-/tmp}/zelkai-wayland-XXXXXX")
chmod 711 "$folder"
cleanup() {
  bash "$(dirname "$0")/end-desktop-processes.sh" "$folder/runtime" $$
  # A document portal started by something else may still have its file system there.
  fusermount -u "$folder/runtime/doc" 2>/dev/null || true
  rm -rf "$folder" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mkdir -m 700 "$folder/runtime"
export XDG_RUNTIME_DIR="$folder/runtime"
# The permission store keeps the portal's shares under the data folder: one
# of the desktop's own, not the home's, which runs would otherwise fill.
mkdir "$folder/data"
export XDG_DATA_HOME="$folder/data"
export ZELKAI_WAYLAND_FOLDER="$folder"
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY
export WEBKIT_DISABLE_DMABUF_RENDERER=1
export WEBKIT_DISABLE_COMPOSITING_MODE=1
export LIBGL_ALWAYS_SOFTWARE=1
export NO_AT_BRIDGE=1
# The bus starts none of the portals by itself (they run above, and a test
# may stop one); it starts only the permission store the portal keeps its
# choices in (not the document portal, whose file system would outlive it).
mkdir "$folder/services"
for name in org.freedesktop.impl.portal.PermissionStore; do
  if [[ -f /usr/share/dbus-1/services/$name.service ]]; then
    ln -s "/usr/share/dbus-1/services/$name.service" "$folder/services/"
  fi
done
cat >"$folder/session.conf" <<CONFIG
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=$folder</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$folder/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONFIG
status=0
dbus-run-session --config-file="$folder/session.conf" -- bash "$0" --inside-desktop "$@" || status=$?
exit $status
