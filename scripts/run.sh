#!/usr/bin/env bash
# Builds Kelvane! and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
# The program's own run-time needs beside the build's: a colour font for emoji in names.
./scripts/deps.sh fonts-noto-color-emoji
cmake -S . -B build -G Ninja
cmake --build build --parallel --target kelvane
exec ./build/kelvane "$@"
