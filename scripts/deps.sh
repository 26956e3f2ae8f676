#!/usr/bin/env bash
# Installs the Debian packages that building and testing Kelvane! needs (Debian 12), and
# those named as arguments. It says in one line what it installs; apt-get's output goes to
# a log (KELVANE_LOG, else a new file in TMPDIR), shown only when it fails.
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

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    {
      echo "These Debian packages are missing: ${missing[*]}"
      echo "Installing them needs root, and sudo is not installed. Type, with root's password:"
      echo "  su -c 'apt-get install ${missing[*]}'"
      echo "then run this again."
    } >&2
    exit 1
  fi
  sudo=(sudo)
fi

# Not in the source tree: run as root, this must not leave files there that the user
# cannot write.
log=${KELVANE_LOG:-$(mktemp "${TMPDIR:-/tmp}/kelvane-deps.XXXXXX")}
touch "$log"
from=$(($(wc -l <"$log") + 1))
what="${#missing[@]} Debian packages"
[ ${#missing[@]} -eq 1 ] && what="the Debian package ${missing[0]}"
echo "Installing $what with apt-get (its output: $log)"
# sudo drops the environment: the front end is set past it, so that no question waits
# unseen in the log.
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q)
if ! { "${apt[@]}" update && "${apt[@]}" install -y --no-install-recommends "${missing[@]}"; } \
  </dev/null >>"$log" 2>&1; then
  echo "Installing the packages failed; apt-get said:" >&2
  tail -n "+$from" "$log" >&2
  exit 1
fi
