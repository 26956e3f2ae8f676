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
./scripts/deps.sh bindfs exfat-fuse exfatprogs fusefat dosfstools sshfs openssh-sftp-server
# The sanitizer run covers the core; the windows are tested in the plain build.
full=$([ $sanitize = ON ] && echo OFF || echo ON)
cmake -S . -B "$dir" -G Ninja -DKELVANE_WERROR=$werror -DKELVANE_SANITIZE=$sanitize \
  -DKELVANE_BUILD_BENCH=$full -DKELVANE_BUILD_GUI=$full
cmake --build "$dir" --parallel
labels=()
[ $sanitize = ON ] && labels=(-L core)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" --output-junit results.xml \
  "${labels[@]}" || status=$?

# CTest counts a test that skipped itself as skipped and names it, but not why: the reason is
# in the test's own output ("Skipped" and the lines after it from GoogleTest, "skipped: ..."
# from a script), which the results file keeps.
[ -f "$dir/results.xml" ] && awk '
  function text(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
    gsub(/&amp;/, "\\&", s); return s
  }
  /<testcase / { match($0, /name="[^"]*"/); name = text(substr($0, RSTART + 6, RLENGTH - 7))
                 skipped = 0; inReason = 0; reason = "" }
  /<skipped/ { skipped = 1 }
  /^\[  SKIPPED \]/ { inReason = 0 }
  inReason { reason = reason (reason == "" ? "" : " ") text($0) }
  /: Skipped$/ { inReason = 1 }
  /^(<system-out>)?skipped: / { sub(/^(<system-out>)?skipped: /, ""); reason = text($0) }
  /<\/testcase>/ && skipped { lines[++n] = "  " name ": " (reason == "" ? "(no reason given)" : reason) }
  END { if (n) { print "\nWhy they were skipped:"; for (i = 1; i <= n; ++i) print lines[i] } }
' "$dir/results.xml"
exit $status
