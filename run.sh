#!/usr/bin/env bash
# Installs what is missing, builds only what the viewer needs (the application with its libraries, resources,
# the default clip and the built-in look library) and starts it on its built-in default clip.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

# The same configuration as ./test.sh, so a later ./test.sh reuses what this build compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDALV_WERROR=ON -DDALV_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" --target UlvoDalvrenViewer default_clip look_library
exec build/app/UlvoDalvrenViewer "$@"
