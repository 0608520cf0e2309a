#!/usr/bin/env bash
# Writes docs/scopes-dock.png: the built viewer on its default clip (colour bars) with the Scopes dock opened
# from the Window menu, cropped to the picture and the dock; started under Xvfb with a fresh home folder as
# scripts/main-window-picture.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."
app="$PWD/build/app/UlvoDalvrenViewer"
out="$PWD/docs/scopes-dock.png"
[ -x "$app" ] || { echo "scopes-dock-picture: build the viewer first ($app is missing)" >&2; exit 2; }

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
  window=""
  for _ in $(seq 60); do
    sleep 1
    window=$(xdotool search --name "^ULVO Dalvren Viewer" 2>/dev/null | head -1 || true)
    [ -n "$window" ] && grep -q "Current clip changed" "$HOME/app.log" && break
  done
  sleep 3
  # Window > Scopes: no window manager runs, so the menu is clicked open.
  read -r wx wy < <(xdotool getwindowgeometry "$window" | sed -n "s/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p")
  xdotool mousemove $((wx + 168)) $((wy + 12)) click 1
  sleep 1
  # The menu lists the docks by name; Scopes is its eleventh entry.
  xdotool mousemove $((wx + 190)) $((wy + 343)) click 1
  sleep 1
  xdotool mousemove 1900 1070
  # The software device on a loaded machine takes a few seconds for the frame the scopes ask for.
  sleep 20
  geometry=$(xwininfo -root -tree | sed -n "s/.*\"ULVO Dalvren Viewer\".* \([0-9]*x[0-9]*\)+[0-9-]*+[0-9-]* *+\([0-9-]*\)+\([0-9-]*\)$/\1 \2 \3/p" | head -1)
  read -r size x y <<<"${geometry:-1920x1080 0 0}"
  # The viewer and the Scopes dock below it (the dock column of the default layout), in 192 colours: small.
  # One frame first: the palette is made at the end of its input, which a live grab never reaches.
  status=0
  ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size "$size" -i "$DISPLAY+$x,$y" -frames:v 1 \
    "$HOME/screen.png" || status=$?
  [ "$status" -ne 0 ] || ffmpeg -loglevel error -y -i "$HOME/screen.png" -filter_complex \
    "crop=890:960:441:40,split[a][b];[a]palettegen=max_colors=192:stats_mode=full[p];[b][p]paletteuse=dither=none" \
    "$1" || status=$?
  kill "$pid"
  wait "$pid" || true
  exit "$status"
' "$app" "$out"
echo "scopes-dock-picture: wrote $out"
