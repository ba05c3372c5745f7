#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Mervalo.
# Each step runs only when something is missing, so a second run is quick.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  cmake pkg-config g++ make
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libsqlite3-dev libssl-dev openssl
  libopus-dev libogg-dev libopusfile-dev
  libpulse-dev libcurl4-openssl-dev libsecret-1-dev libx11-dev libxcb1-dev libicu-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev
  libspdlog-dev libfmt-dev libcpp-httplib-dev libbrotli-dev brotli
  # run: the web view's AAC decoder, which imported M4A and MP4 meetings need to be kept and played
  gstreamer1.0-libav
  # run and test with real parts: audio server, keyring, display, browser, audio tools
  pulseaudio pulseaudio-utils dbus dbus-x11 gnome-keyring libsecret-tools
  xvfb xauth x11-utils x11-apps netpbm xdotool xclip desktop-file-utils libglib2.0-bin curl chromium opus-tools sox ca-certificates
  gstreamer1.0-tools
)
# Node.js may come from elsewhere with its own npm; Debian's is taken only when there is none.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

# One query for every package: asking for each alone took a quarter of a second apiece.
declare -A installed=()
while read -r name status; do
  [ "$status" = installed ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for package in "${packages[@]}"; do
  [ -n "${installed[$package]:-}" ] || missing+=("$package")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

for node_package in ui tools/service-double; do
  if [ -f "$node_package/package-lock.json" ]; then
    stamp=$node_package/node_modules/.package-lock.json
    if [ ! -f "$stamp" ] || [ "$node_package/package-lock.json" -nt "$stamp" ]; then
      (cd "$node_package" && npm ci --no-audit --no-fund)
    fi
  fi
done
