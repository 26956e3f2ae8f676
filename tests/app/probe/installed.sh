#!/usr/bin/env bash
# kelvane-batch naming a video by its date taken, which only the helper that reads such
# videos (kelvane-probe) gives: the batch command finds it where it was built or installed.
# A second argument names the helper that must be there. ffmpeg makes the video.
set -euo pipefail
program=${1:-/usr/bin/kelvane-batch}
helper=${2:-}
command -v ffmpeg > /dev/null || { echo "skipped: ffmpeg is not installed"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state TZ=UTC
mkdir "$work/videos"
ffmpeg -nostdin -loglevel error -f lavfi -i color=c=red:s=16x16:d=0.1 \
  -metadata creation_time=2020-01-02T03:04:05Z "$work/videos/clip.wmv"
cat > "$work/taken.json" <<'JSON'
{"format": "kelvane-rules", "version": 1, "rules": [
  {"kind": "metadata", "value": "dateTaken", "format": "%Y-%m-%d %H.%M.%S", "digits": 2,
   "place": "whole", "keep": 0, "missing": "mark", "modifiedLast": false}]}
JSON
plan=$("$program" --rules "$work/taken.json" "$work/videos")
[ "$plan" = "$(printf 'OK\t%s\t%s' "$work/videos/clip.wmv" "$work/videos/2020-01-02 03.04.05.wmv")" ] ||
  { echo "the plan: $plan"; exit 1; }
if [ -n "$helper" ]; then
  [ -x "$helper" ] || { echo "$helper is not there"; exit 1; }
  echo "kelvane-batch: a video named by its date taken, read by $helper"
fi
