#!/usr/bin/env bash
# Starts the real program with no display at all, where it must say so in one line and end
# with status 1; then in a real X server, waits for its main window, presses Esc like a user
# would, and checks that the program ended by itself.
#   smoke.sh PROGRAM [PATH...]
# With paths, which must not exist, the program is started with them and must name them in
# a box first; Enter closes it.
set -u
program=$1
shift

message=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$@" 2>&1 </dev/null)
status=$?
if [ $status -ne 1 ] || [ "$(printf '%s\n' "$message" | wc -l)" -ne 1 ] ||
  [[ $message != *DISPLAY*WAYLAND_DISPLAY* ]]; then
  echo "without a display the program ended with status $status and said:"
  printf '%s\n' "$message"
  exit 1
fi
echo "without a display: status 1, \"$message\""

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
trap 'kill $xvfb ${app:-} 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
# A machine that cannot run an X server cannot run this test; that is not the program's fault.
[ -s "$work/display" ] || { echo "skipped: Xvfb did not start"; cat "$work/xvfb.log"; exit 77; }
export DISPLAY=:$(cat "$work/display")

QT_QPA_PLATFORM=xcb "$program" "$@" &
app=$!
win=$(timeout 20 xdotool search --sync --onlyvisible --name '^Kelvane! \(Version 2\.05\)$' | head -1)
[ -n "$win" ] || { echo "no main window appeared"; exit 1; }
echo "main window $win is up"
if [ $# -gt 0 ]; then
  box=$(timeout 20 xdotool search --sync --onlyvisible --name '^kelvane$' | head -1)
  [ -n "$box" ] || { echo "no box named the paths it was started with"; exit 1; }
  echo "box $box about the paths is up"
  xdotool windowfocus --sync "$box" key Return
  for _ in $(seq 100); do xdotool search --onlyvisible --name '^kelvane$' >/dev/null || break; sleep 0.1; done
fi
xdotool windowfocus --sync "$win" key Escape
for _ in $(seq 100); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
if kill -0 $app 2>/dev/null; then
  echo "the program did not end on Esc"
  exit 1
fi
wait $app
status=$?
unset app
echo "the program ended with status $status"
exit $status
