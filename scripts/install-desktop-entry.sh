#!/usr/bin/env bash
# Registers the built program as the handler of its link scheme for this user.
set -euo pipefail
binary=$(realpath "$1")
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
sed "s|@BINARY@|$binary|" "$(dirname "$0")/../data/zelkai.desktop.in" > "$apps/zelkai.desktop"
desktop-file-validate "$apps/zelkai.desktop"
update-desktop-database -q "$apps" 2>/dev/null || true
xdg-mime default zelkai.desktop x-scheme-handler/zelkai 2>/dev/null || true
