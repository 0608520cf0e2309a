#!/usr/bin/env bash
# mxfdump over a ProRes file written by ffmpeg: its frame sizes equal ffprobe's packet sizes.
set -euo pipefail
dump=$1
if ! command -v ffmpeg >/dev/null || ! command -v ffprobe >/dev/null; then
  echo "ffmpeg/ffprobe not installed (scripts/install-deps.sh installs them): skipped"
  exit 0
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=24 -frames:v 7 -c:v prores_aw -pix_fmt yuv422p10le \
  -timecode 00:10:00:00 -f mxf "$dir/clip.mxf"
"$dump" "$dir/clip.mxf" > "$dir/dump.txt"
grep -q "^duration 7, start timecode 00:10:00:00" "$dir/dump.txt"
grep -q "^edit rate 24/1, stored 64x48" "$dir/dump.txt"
sed -n 's/^frame [0-9]*: .* size \([0-9]*\).*/\1/p' "$dir/dump.txt" > "$dir/ours.txt"
ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 "$dir/clip.mxf" > "$dir/theirs.txt"
diff "$dir/ours.txt" "$dir/theirs.txt"
# Deterministic: two runs give the same text.
"$dump" "$dir/clip.mxf" | cmp - "$dir/dump.txt"
echo "mxfdump matches ffprobe"
