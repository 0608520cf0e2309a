#!/usr/bin/env bash
# scripts/warm-hit-rate.sh <work folder> [commit] [jobs] [seed cache]
# How much of a warm CI run the compiler cache saves: builds both passes of <commit> (default HEAD) in a
# fresh clone, then in a second fresh clone in another folder, with a private cache in <work folder>/ccache
# (the shared one is neither read nor filled), and prints the second clone's hits per pass. The build lines
# are those of ./test.sh. Run it again with the same work folder for another commit: its first clone fills
# the cache for that commit, the second is measured. A seed cache (a copy is taken, the seed is only read)
# makes the first clone faster and leaves the figure as it is: the first clone stores whatever it misses,
# and what depends on the clone's folder cannot be in any cache for the second clone's new folder.
# DALV_TARGETS_NORMAL and DALV_TARGETS_SANITIZE name targets to build instead of everything (each
# clone's stats-<pass>.log lists every compile's outcome).
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 <work folder> [commit] [jobs] [seed cache]" >&2
  exit 2
fi
repo=${DALV_REPO:-$(cd "$(dirname "$0")/.." && pwd)}
work=$(mkdir -p "$1" && cd "$1" && pwd)
commit=$(git -C "$repo" rev-parse "${2:-HEAD}")
jobs=${3:-3}
seed=${4:-}

export CCACHE_DIR="$work/ccache" CCACHE_MAXSIZE=30G CCACHE_NOHASHDIR=true
unset CCACHE_DISABLE CCACHE_READONLY CCACHE_REMOTE_STORAGE CCACHE_RECACHE
if [ -n "$seed" ] && [ ! -d "$CCACHE_DIR" ]; then
  cp -a "$seed" "$CCACHE_DIR"
  rm -f "$CCACHE_DIR/ccache.conf"
fi
mkdir -p "$CCACHE_DIR"

# <clone> <pass>: configures and builds as ./test.sh does, with the cache's counters for that build alone.
build_pass() {
  local clone=$1 pass=$2 build
  (
    cd "$clone"
    export CCACHE_BASEDIR="$PWD" CCACHE_STATSLOG="$clone/stats-$pass.log"
    if [ "$pass" = sanitize ]; then
      build=build-sanitize
      cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DDALV_SANITIZE=ON -DDALV_WERROR=ON >/dev/null
    else
      build=build
      cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDALV_WERROR=ON -DDALV_BENCH=OFF \
        -DDALV_TEST_BUILD=ON >/dev/null
    fi
    ccache -z >/dev/null
    local start=$SECONDS
    local targets=${DALV_TARGETS_NORMAL:-}
    [ "$pass" = sanitize ] && targets=${DALV_TARGETS_SANITIZE:-}
    # shellcheck disable=SC2086
    cmake --build "$build" -j "$jobs" ${targets:+--target $targets} >"$clone/build-$pass.out" 2>&1 ||
      { tail -30 "$clone/build-$pass.out" >&2; exit 1; }
    ccache --print-stats >"$clone/stats-$pass.txt"
    echo "$((SECONDS - start))" >"$clone/wall-$pass.txt"
  )
}

# <clone> <pass>: "hits/compiles (percent, direct d, preprocessed p), wall s"
report() {
  awk -v wall="$(cat "$1/wall-$2.txt")" '
    { v[$1] = $2 }
    END {
      hit = v["direct_cache_hit"] + v["preprocessed_cache_hit"]
      n = hit + v["cache_miss"]
      printf "%d/%d compiles hit (%.1f %%; direct %d, preprocessed %d), build %d s\n",
        hit, n, n ? 100 * hit / n : 0, v["direct_cache_hit"], v["preprocessed_cache_hit"], wall
    }' "$1/stats-$2.txt"
}

for name in first second; do
  clone=$(mktemp -d "$work/clone-XXXXXX")
  git clone --quiet --no-checkout "$repo" "$clone"
  git -C "$clone" checkout --quiet "$commit"
  for pass in normal sanitize; do
    build_pass "$clone" "$pass"
    echo "$name clone $clone, $pass pass: $(report "$clone" "$pass")"
  done
done
