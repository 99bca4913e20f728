#!/bin/sh
# Runs one fuzz target for a while over its corpus and reports its figures.
#   run-fuzzer.sh <fuzzer binary> <seconds> <tests/fuzz folder> <work folder>
# The repository's seeds (corpus/<name>/) are read, never written: what the
# run finds goes to <work>/<name>/corpus, and an input that breaks a promise to
# <work>/<name>/crash-…, which is where to copy it from into the repository.
set -eu
binary=$1 seconds=$2 here=$3 work=$4
name=$(basename "$binary")
name=${name#fuzz_}
mkdir -p "$work/$name/corpus" "$here/corpus/$name"
set -- -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$work/$name/"
[ -f "$here/$name.dict" ] && set -- "$@" -dict="$here/$name.dict"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
exec "$binary" "$@" "$work/$name/corpus" "$here/corpus/$name"
