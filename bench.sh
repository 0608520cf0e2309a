#!/usr/bin/env bash
# Builds and runs every benchmark under bench/, printing their tables.
# ./bench.sh [benchmark-name-filter]
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDALV_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)"
shopt -s nullglob
benches=(build-bench/bench/*)
if [ ${#benches[@]} -eq 0 ]; then
  echo "No benchmarks yet."
  exit 0
fi
for b in "${benches[@]}"; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" ${1:+--benchmark_filter="$1"}
done
