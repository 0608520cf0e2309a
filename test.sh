#!/usr/bin/env bash
# ./test.sh             installs what is missing, builds, runs every test
# ./test.sh --sanitize  the same with AddressSanitizer and UndefinedBehaviorSanitizer (clang),
#                       for the libraries that read outside bytes, the tests of their parsers and the fuzz
#                       targets (test programs marked NORMAL_BUILD_ONLY are left out)
# --build-only          installs and builds, runs no test
# --tests-only          runs the tests of a tree built before (.ci/run builds one pass while the other's
#                       tests run)
# -- <ctest options>    passed to ctest, for example a selection by label (-L idle)
set -euo pipefail
cd "$(dirname "$0")"

mode=normal
build_step=yes
test_step=yes
ctest_options=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) mode=sanitize ;;
    --build-only) test_step=no ;;
    --tests-only) build_step=no ;;
    --) shift; ctest_options=("$@"); break ;;
    *) echo "usage: $0 [--sanitize] [--build-only | --tests-only] [-- <ctest options>]" >&2; exit 2 ;;
  esac
  shift
done
if [ "$build_step" = no ] && [ "$test_step" = no ]; then
  echo "$0: --build-only and --tests-only exclude each other" >&2
  exit 2
fi

if [ "$build_step" = yes ]; then
  scripts/install-deps.sh
fi

# Clones in other folders share the compiler cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

jobs=$(nproc)
if [ "$mode" = sanitize ]; then
  build=build-sanitize
  configure=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DDALV_SANITIZE=ON)
  # Shadow of freed large blocks is cleared by memset rather than a fresh mapping (up to 1 MiB of shadow,
  # blocks up to 8 MiB): in a virtual machine each new mapping costs far more than the memset.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:clear_shadow_mmap_threshold=1048576}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
else
  build=build
  # The benchmarks are built and run by ./bench.sh in a tree of their own. The libraries compile at -Og
  # here (DALV_TEST_BUILD; ./run.sh builds them at the build type's level in the same folder).
  configure=(-DDALV_BENCH=OFF -DDALV_TEST_BUILD=ON)
fi

if [ "$build_step" = yes ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDALV_WERROR=ON "${configure[@]}" >/dev/null
  cmake --build "$build" -j "$jobs"
elif [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "$0: $build is not built (run without --tests-only first)" >&2
  exit 1
fi
if [ "$test_step" = no ]; then
  exit 0
fi
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# Test scratch files stay inside the build tree, so concurrent build trees never share them.
export TEST_TMPDIR="$PWD/$build/test-tmp"
mkdir -p "$TEST_TMPDIR"
# The Vulkan window-system code wants a private runtime folder.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$PWD/$build/xdg-runtime"
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 0700 "$XDG_RUNTIME_DIR"
fi
# More jobs than cores, with the cores shared out as slots (two per core): a suite that computes takes two,
# one that mostly waits (a stalled share, a clip played at its rate) one, so waiting suites no longer hold a
# core idle, and one that holds tight time bounds three, so on two cores it never runs beside a suite that
# computes (cmake/DalvGTestSuites.cmake, cmake/TestSlots.txt).
slots=$(( 2 * jobs < 4 ? 4 : 2 * jobs ))
resources="$PWD/$build/ctest-resources.json"
printf '{"version": {"major": 1, "minor": 0}, "local": [{"cpu": [{"id": "cores", "slots": %d}]}]}\n' \
  "$slots" > "$resources"
ctest --test-dir "$build" --output-on-failure -j "$slots" --resource-spec-file "$resources" --timeout 600 \
  "${ctest_options[@]}"
