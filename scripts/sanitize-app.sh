#!/usr/bin/env bash
# ./scripts/sanitize-app.sh [ninja targets...] [-- ctest arguments...]
# The application, its tools and its test programs with g++'s AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan-app (./test.sh --sanitize leaves out everything with widgets),
# then ctest there with the app label unless other arguments are given. Not part of CI.
# Put it under taskset as any other build: taskset -c 2-10 scripts/sanitize-app.sh
set -euo pipefail
cd "$(dirname "$0")/.."

targets=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  targets+=("$1")
  shift
done
[ "${1:-}" = "--" ] && shift
[ $# -gt 0 ] || set -- -L app

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
build=build-asan-app
flags="-fsanitize=address,undefined -fno-omit-frame-pointer"
mkdir -p "$build"
pin="$PWD/$build/sanitize-app-pin.o"
cc -O1 -fPIC -c scripts/sanitize-app-pin.c -o "$pin"
# No -Werror: at -O1 with the sanitizers g++ warns of uninitialized values in std::optional that are not.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDALV_WERROR=OFF -DDALV_BENCH=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined $pin" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
ninja -C "$build" -j "${DALV_JOBS:-3}" "${targets[@]}"

# As ./test.sh --sanitize, but without strict_string_checks: libxkbcommon-x11 hands strndup a name that
# is not NUL-terminated (legal; the strict check reads past it) when Qt's xcb platform starts.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:clear_shadow_mmap_threshold=1048576}
# Leaks inside Qt's platform plugins, Mesa, fontconfig, GLib and PulseAudio only (the file says which).
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan-app.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export TEST_TMPDIR="$PWD/$build/test-tmp"
mkdir -p "$TEST_TMPDIR"
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$PWD/$build/xdg-runtime"
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 0700 "$XDG_RUNTIME_DIR"
fi
ctest --test-dir "$build" --output-on-failure -j "${DALV_JOBS:-3}" --timeout 1200 "$@"
