#!/usr/bin/env bash
# Installs the Debian packages that building and testing Kelvane! needs (Debian 12).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libpcre2-dev libicu-dev nlohmann-json3-dev libcli11-dev
  libgtest-dev libbenchmark-dev
  qt6-base-dev qt6-svg-dev libgl-dev fonts-dejavu-core
  xvfb xdotool openbox x11-utils
  dpkg-dev file desktop-file-utils
)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
