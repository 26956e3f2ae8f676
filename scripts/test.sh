#!/usr/bin/env bash
# Builds Kelvane! and runs every test.
#   --werror    treat compiler warnings as errors
#   --sanitize  build in build-asan with AddressSanitizer and UBSan; run the core tests
set -euo pipefail
cd "$(dirname "$0")/.."

werror=OFF sanitize=OFF dir=build
for arg in "$@"; do
  case $arg in
    --werror) werror=ON ;;
    --sanitize) sanitize=ON dir=build-asan ;;
    *) echo "unknown option $arg" >&2; exit 2 ;;
  esac
done

# The file systems the rename tests run on: no RENAME_NOREPLACE, no hard links, no case.
./scripts/deps.sh bindfs exfat-fuse exfatprogs fusefat dosfstools
# The sanitizer run covers the core; the windows are tested in the plain build.
full=$([ $sanitize = ON ] && echo OFF || echo ON)
cmake -S . -B "$dir" -G Ninja -DKELVANE_WERROR=$werror -DKELVANE_SANITIZE=$sanitize \
  -DKELVANE_BUILD_BENCH=$full -DKELVANE_BUILD_GUI=$full
cmake --build "$dir" --parallel
labels=()
[ $sanitize = ON ] && labels=(-L core)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" "${labels[@]}"
