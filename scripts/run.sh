#!/usr/bin/env bash
# Builds Kelvane! and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake -S . -B build -G Ninja
cmake --build build --parallel --target kelvane
exec ./build/kelvane "$@"
