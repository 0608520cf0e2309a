#!/usr/bin/env bash
# Installs what is missing, builds, and starts the viewer on its built-in default clip.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
app=build/app/UlvoDalvrenViewer
if [ ! -x "$app" ]; then
  echo "The application is not built yet; the libraries and their tests are."
  exit 0
fi
exec "$app" "$@"
