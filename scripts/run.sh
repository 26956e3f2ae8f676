#!/usr/bin/env bash
# Builds Kelvane! and starts it. One line per step; what the steps print goes to
# build/run.log, shown only when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
log=build/run.log
: >"$log"

# step WHAT COMMAND...: says WHAT, runs the command into the log, and on failure shows
# what the command printed.
step() {
  local what=$1 from
  shift
  echo "$what"
  from=$(($(wc -l <"$log") + 1))
  if ! "$@" >>"$log" 2>&1; then
    echo "That failed; it printed (the whole log is $log):" >&2
    tail -n "+$from" "$log" >&2
    exit 1
  fi
}

# The program's own run-time needs beside the build's: a colour font for emoji in names.
# Its own line says what it installs; it asks for a password on the terminal, not in the log.
KELVANE_LOG=$log ./scripts/deps.sh fonts-noto-color-emoji
step "Configuring the build (log: $log)" cmake -S . -B build -G Ninja
step "Building kelvane (the first time takes a few minutes)" \
  cmake --build build --parallel --target kelvane
echo "Starting ./build/kelvane"
exec ./build/kelvane "$@"
