#!/usr/bin/env bash
# Runs the real program in a private X server and uses it with the keyboard alone, the way
# the README's first rename goes, saving its pictures of the rule dialog and the
# confirmation window.
#   scripts/tour.sh [PROGRAM] [OUTPUT-FOLDER]
# Needs xvfb, xdotool and imagemagick.
set -euo pipefail
program=${1:-build/kelvane}
out=${2:-docs}
for tool in Xvfb xdotool import; do
  command -v $tool >/dev/null || { echo "$tool is missing (apt-get install xvfb xdotool imagemagick)"; exit 1; }
done
mkdir -p "$out"
demo=$(mktemp -d /tmp/kelvane-tour-XXXXXX)
touch "$demo/report.txt" "$demo/IMG.jpg" "$demo/photo.jpg" "$demo/PHOTO.jpg" "$demo/box.txt"
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb ${app:-} 2>/dev/null; rm -rf "$work" "$demo"' EXIT
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")

QT_QPA_PLATFORM=xcb "$program" &
app=$!
main=$(timeout 20 xdotool search --sync --onlyvisible --name '^Kelvane! \(Version 2\.05\)$' | head -1)
xdotool windowfocus --sync "$main"
keys() { xdotool key --delay 120 "$@"; sleep 0.5; }
type() { xdotool type --delay 40 "$1"; sleep 0.3; }
picture() { # WINDOW-TITLE FILE
  sleep 0.5
  import -window "$(xdotool search --onlyvisible --name "^$1\$" | head -1)" "$out/$2"
}

# "Add files": the Open dialog takes the folder, then the names. Tab goes through the
# controls as they stand on screen, from the file list.
keys Tab space
sleep 1
type "$demo"; keys Return
type '"report.txt" "IMG.jpg" "photo.jpg" "box.txt"'; keys Return
# "Add rule": Replace x by | (a character no file name may hold here).
keys Tab Tab Tab Tab space
sleep 1
keys Tab; type 'x'; keys Tab; type '|'
picture 'Add new rule' rule-dialog.png
keys Return
# "Add rule" again: Case, UPPERCASE.
keys space
sleep 1
keys Down Down Tab Down
keys Return
# "Rename Files": one of each status, so "Rename" stays disabled.
keys Tab Tab Tab space
sleep 1
picture 'About to rename some files' confirm-window.png
keys Escape
echo "pictures in $out"
