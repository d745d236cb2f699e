#!/usr/bin/env bash
# Installs every Debian package that building, testing and running need.
# Idempotent and quiet; does nothing when everything is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git zsh
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libsqlite3-dev libsqlitecpp-dev nlohmann-json3-dev libcurl4-openssl-dev
  libssl-dev libsecret-1-dev libcpp-httplib-dev libgtest-dev libgmock-dev
  libicu-dev libnotify-dev gvfs
  xvfb xauth openbox dbus dbus-x11 desktop-file-utils xdg-utils x11-utils
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >/dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
