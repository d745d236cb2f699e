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
# The action that an app's confirm() asks polkit about; polkit reads only the system's folder.
actions=/usr/share/polkit-1/actions
policy="$(dirname "$0")/../data/app.zelkai.ZelkAI.policy"
if [[ -w "$actions" ]]; then
  install -m 644 "$policy" "$actions/"
elif ! cmp -s "$policy" "$actions/app.zelkai.ZelkAI.policy" 2>/dev/null; then
  echo "install-desktop-entry: confirm() answers false until root installs $policy into $actions"
fi
