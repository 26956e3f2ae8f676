#!/usr/bin/env bash
# The installed kelvane-batch on a small folder: a dry run, a rename and its undo, each
# checked on the disk; the history in a folder of its own.
set -euo pipefail
program=${1:-/usr/bin/kelvane-batch}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state
mkdir "$work/photos"
for i in 1 2 3; do echo "$i" > "$work/photos/IMG_000$i.jpg"; done
cat > "$work/holiday.json" <<'JSON'
{"format": "kelvane-rules", "version": 1, "rules": [
  {"kind": "replace", "search": "IMG_0*", "replace": "Holiday ", "regexp": true,
   "matchCase": true, "replaceOnce": false}]}
JSON
names() { (cd "$work/photos" && ls | tr '\n' ' '); }

"$program" --rules "$work/holiday.json" "$work/photos" > "$work/plan"
[ "$(cut -f1 "$work/plan" | tr '\n' ' ')" = "OK OK OK " ] || { cat "$work/plan"; exit 1; }
[ "$(names)" = "IMG_0001.jpg IMG_0002.jpg IMG_0003.jpg " ] || { echo "the dry run moved files"; exit 1; }
"$program" --rules "$work/holiday.json" --apply "$work/photos" > /dev/null
[ "$(names)" = "Holiday 1.jpg Holiday 2.jpg Holiday 3.jpg " ] || { echo "renamed: $(names)"; exit 1; }
"$program" --history | grep -q $'\tComplete$'
"$program" --undo > /dev/null
[ "$(names)" = "IMG_0001.jpg IMG_0002.jpg IMG_0003.jpg " ] || { echo "undone: $(names)"; exit 1; }
status=0
"$program" --undo 2> /dev/null || status=$?
[ $status -eq 4 ] || { echo "a second undo ended with $status"; exit 1; }
echo "kelvane-batch: a dry run, a rename and its undo on $work/photos"
