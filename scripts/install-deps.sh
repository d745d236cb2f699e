#!/usr/bin/env bash
# Installs every Debian package that building, testing and running need.
# Idempotent and quiet; does nothing when everything is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache lld pkg-config git zsh perl gdb
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libdbusmenu-glib-dev haskell-status-notifier-item-utils
  libsqlite3-dev libsqlitecpp-dev sqlite3 nlohmann-json3-dev libsimdjson-dev libcurl4-openssl-dev
  libssl-dev libsecret-1-dev libcpp-httplib-dev libgtest-dev libgmock-dev
  libicu-dev libnotify-dev libpcre2-dev libxi-dev libxss-dev gvfs libboost-dev xvfb xauth openbox dbus dbus-x11 desktop-file-utils xdg-utils x11-utils xdotool xclip xprintidle jq libxml2-utils libxtst-dev libxml2-dev libxdo-dev libxres-dev
  gnome-keyring libsecret-tools libgcr-3-dev libpolkit-gobject-1-dev dunst librsvg2-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base libxcb1-dev libxcb-shm0-dev libxcb-xfixes0-dev
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly sound-theme-freedesktop
  libtesseract-dev tesseract-ocr tesseract-ocr-eng fonts-dejavu-core libzbar-dev qrencode zbar-tools pngcheck fonts-noto-color-emoji
  libexiv2-dev libimage-exiftool-perl locales gettext
  libcld2-dev openssl curl
  espeak-ng libespeak-ng-dev flite pulseaudio pulseaudio-utils libpulse-dev
  libpocketsphinx-dev pocketsphinx-en-us pocketsphinx libsamplerate0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-libav ffmpeg
  evolution-data-server libecal2.0-dev libedataserver1.2-dev python3-icalendar
  libebook1.2-dev libgeoclue-2-dev libgeocode-glib-dev
  libatspi2.0-dev at-spi2-core mousepad wmctrl xterm xfce4-terminal python3-pyqt5
  xfce4-screenshooter xfce4-settings
  sway xwayland foot x11-xserver-utils pipewire wireplumber gstreamer1.0-pipewire libpipewire-0.3-dev xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk grim
  libwayland-dev libwayland-bin wl-clipboard wtype weston
  nodejs
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
# Debian ships npm apart from nodejs; some nodejs builds carry their own.
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [[ ${#missing[@]} -gt 0 ]]; then
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq >/dev/null
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# What Debian lacks, from npm, pinned by the committed lockfile (the tests'
# real peers, the icon set the build embeds); installed again only when the
# lockfile changed.
npm_folder="$(cd "$(dirname "$0")/.." && pwd)/npm"
if ! cmp -s "$npm_folder/package-lock.json" "$npm_folder/node_modules/.zelkai-lock" 2>/dev/null; then
  echo "install-deps: installing the npm packages"
  (cd "$npm_folder" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  cp "$npm_folder/package-lock.json" "$npm_folder/node_modules/.zelkai-lock"
fi

# The agent SDK's tarball as the registry serves it (npm checks its integrity),
# for the agent kit's tests; node_modules goes with each install above.
packs="$npm_folder/node_modules/.zelkai-packs"
if [[ ! -f "$packs/anthropic-ai-claude-agent-sdk-0.3.316.tgz" ]]; then
  mkdir -p "$packs"
  (cd "$npm_folder" && npm pack @anthropic-ai/claude-agent-sdk@0.3.316 --pack-destination "$packs" --loglevel=error >/dev/null)
fi
