#!/usr/bin/env bash
# Runs every benchmark of the build and the side-by-side comparison scripts.
set -euo pipefail
cd "$(dirname "$0")/.."
for program in build/bin/bench_*; do
  [[ -x $program ]] || continue
  echo "== ${program##*/}"
  case ${program##*/} in
    bench_idle_app) "$program" ;; # watches the whole application, not a Google Benchmark
    *) "$program" --benchmark_min_time=0.2 ;;
  esac
done
for script in bench/*.sh; do
  [[ $script == bench/run-all.sh ]] && continue
  echo "== ${script##*/}"
  bash "$script"
done
