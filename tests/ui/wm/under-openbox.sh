#!/usr/bin/env bash
# Runs a test program in a real X server (Xvfb) under a real window manager (openbox), for
# what only a window manager does: activating windows on a click, framing their captions.
# The program drives the mouse and keys with xdotool, as a user would, and reads what the
# window manager says of its frames with xprop.
set -u
program=$1
for tool in Xvfb openbox xdotool xprop; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
trap 'kill ${wm:-} $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
# A machine that cannot run an X server cannot run this test; that is not the program's fault.
[ -s "$work/display" ] || { echo "skipped: Xvfb did not start"; cat "$work/xvfb.log"; exit 77; }
export DISPLAY=:$(cat "$work/display")

openbox --startup "touch $work/wm-ready" >"$work/openbox.log" 2>&1 &
wm=$!
for _ in $(seq 100); do [ -e "$work/wm-ready" ] && break; sleep 0.1; done
[ -e "$work/wm-ready" ] || { echo "skipped: openbox did not start"; cat "$work/openbox.log"; exit 77; }

QT_QPA_PLATFORM=xcb "$program" "${@:2}"
