#!/usr/bin/env bash
# Writes docs/main-window.png: the built viewer's main window on its default clip, started under Xvfb with a
# fresh home folder (the welcome box marked as seen). Build the viewer first (./run.sh or ./test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
app="$PWD/build/app/UlvoDalvrenViewer"
out="$PWD/docs/main-window.png"
[ -x "$app" ] || { echo "main-window-picture: build the viewer first ($app is missing)" >&2; exit 2; }

home=$(mktemp -d)
runtime=$(mktemp -d)
trap 'rm -rf "$home" "$runtime"' EXIT
version=$(sed -n 's/.*kVersion = "\([^"]*\)".*/\1/p' app/src/Utils/AppPaths.h)
data="$home/.local/share/ULVO/ULVO Dalvren Viewer"
mkdir -p "$data"
chmod 0700 "$runtime"
printf '[%%General]\nlastWelcomeVersion=%s\n' "$version" >"$data/ULVO Dalvren Viewer.ini"

HOME="$home" XDG_RUNTIME_DIR="$runtime" xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  "$0" >"$HOME/app.log" 2>&1 &
  pid=$!
  geometry=""
  for _ in $(seq 60); do
    sleep 1
    geometry=$(xwininfo -root -tree | sed -n "s/.*\"ULVO Dalvren Viewer\".* \([0-9]*x[0-9]*\)+[0-9-]*+[0-9-]* *+\([0-9-]*\)+\([0-9-]*\)$/\1 \2 \3/p" | head -1)
    [ -n "$geometry" ] && grep -q "Current clip changed" "$HOME/app.log" && break
  done
  sleep 5
  read -r size x y <<<"${geometry:-1920x1080 0 0}"
  ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size "$size" -i "$DISPLAY+$x,$y" -frames:v 1 "$1"
  kill "$pid"
  wait "$pid" || true
' "$app" "$out"
echo "main-window-picture: wrote $out"
