#!/usr/bin/env bash
# run-fuzzer.sh <fuzzer> <seed corpus dir> <seconds>
# New inputs go to a scratch folder, so the committed corpus stays as it is.
set -euo pipefail
fuzzer=$1 corpus=$2 seconds=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$PWD/$(basename "$fuzzer")-" "$scratch" "$corpus"
