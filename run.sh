#!/usr/bin/env bash
# Installs what is missing, builds only what the viewer needs (the application with its libraries, resources,
# the default clip and the built-in look library) and starts it on its built-in default clip.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

# The folder of ./test.sh, with the libraries at the build type's level (./test.sh builds them at -O1):
# after a ./test.sh the libraries compile again, from the compiler cache when it holds them.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDALV_WERROR=ON -DDALV_BENCH=OFF \
  -DDALV_TEST_BUILD=OFF >/dev/null
cmake --build build -j "$(nproc)" --target UlvoDalvrenViewer default_clip look_library
exec build/app/UlvoDalvrenViewer "$@"
