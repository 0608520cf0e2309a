#!/usr/bin/env bash
# Builds and runs every benchmark under bench/, printing their tables.
# ./bench.sh [benchmark-name-filter]
# The filter is a regular expression on benchmark names ('BM_Cat', 'BM_MxfWrite4k|BM_DdSameBytes');
# grep's '\|' works as '|' too. Only the programs with a matching benchmark run; a filter that matches
# no benchmark is an error. A program that fails makes the script fail after the others have run.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDALV_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)"
filter="${1:-}"
filter="${filter//\\|/|}"
shopt -s nullglob
benches=()
for b in build-bench/bench/*; do
  [ -f "$b" ] && [ -x "$b" ] && benches+=("$b")
done
if [ ${#benches[@]} -eq 0 ]; then
  echo "No benchmarks yet."
  exit 0
fi
selected=()
for b in "${benches[@]}"; do
  if [ -z "$filter" ]; then
    selected+=("$b")
  elif "$b" --benchmark_list_tests=true --benchmark_filter="$filter" 2>/dev/null | grep -q .; then
    selected+=("$b")
  fi
done
if [ ${#selected[@]} -eq 0 ]; then
  echo "bench.sh: no benchmark matches the filter '$1'" >&2
  exit 2
fi
failed=()
for b in "${selected[@]}"; do
  echo "== $(basename "$b")"
  if ! "$b" ${filter:+--benchmark_filter="$filter"}; then
    failed+=("$(basename "$b")")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "bench.sh: failed: ${failed[*]}" >&2
  exit 1
fi
