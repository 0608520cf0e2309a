#!/bin/sh
# The default clip as ffprobe and mediainfo see it. Usage: defaultclip_probe.sh CLIP
set -eu
clip=$1
if ! command -v ffprobe >/dev/null 2>&1; then
  echo "ffprobe missing: skipped"
  exit 0
fi
fail() { echo "FAIL: $*"; exit 1; }
streams=$(ffprobe -v error -count_packets -show_streams -of compact "$clip")
video=$(echo "$streams" | grep 'codec_type=video')
echo "$video" | grep -q 'r_frame_rate=24/1' || fail "video rate: $video"
echo "$video" | grep -q 'nb_read_packets=48' || fail "video frames: $video"
audio=$(echo "$streams" | grep 'codec_type=audio')
[ "$(echo "$audio" | grep -c 'bits_per_raw_sample=24')" = 2 ] || fail "audio: $audio"
[ "$(echo "$audio" | grep -c 'sample_rate=48000')" = 2 ] || fail "audio rate: $audio"
tc=$(ffprobe -v error -show_entries format_tags=timecode -of default=nw=1:nk=1 "$clip")
[ "$tc" = "01:00:00:00" ] || fail "timecode $tc"
if command -v mediainfo >/dev/null 2>&1; then
  mediainfo "$clip" | grep -q 'ULVO DalvLib 0.8.6-hotfix2' || fail "mediainfo writing application"
fi
echo "default clip ok"
