#!/usr/bin/env bash
# Runs every benchmark of the build and the side-by-side comparison scripts.
set -euo pipefail
cd "$(dirname "$0")/.."
for program in build/bin/bench_*; do
  [[ -x $program ]] || continue
  echo "== ${program##*/}"
  "$program" --benchmark_min_time=0.2
done
for script in bench/*.sh; do
  [[ $script == bench/run-all.sh ]] && continue
  echo "== ${script##*/}"
  bash "$script"
done
