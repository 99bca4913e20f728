#!/bin/sh
# Runs the fuzz targets built by the fuzz preset for a while each, four at a
# time, and prints every target's figures and a summary line per target.
#   tests/fuzz/run-fuzzers.sh [seconds (300)] [target names…]   (all when none)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build="${FUZZ_BUILD_DIR:-$here/../../build-fuzz}"
seconds="${1:-300}"
[ $# -gt 0 ] && shift
if [ $# -eq 0 ]; then
    set --
    for binary in "$build"/bin/fuzz_*; do set -- "$@" "$(basename "$binary" | sed 's/^fuzz_//')"; done
fi
logs="$build/fuzz-work/logs"
mkdir -p "$logs"
printf '%s\n' "$@" | xargs -P 4 -I{} sh -c \
    '"$0"/run-fuzzer.sh "$1"/bin/fuzz_{} "$2" "$0" "$1"/fuzz-work > "$3"/{}.log 2>&1; echo "{} exit=$?" > "$3"/{}.exit' \
    "$here" "$build" "$seconds" "$logs" || true
failed=0
for name in "$@"; do
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$name.log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$logs/$name.log")
    corpus=$(find "$build/fuzz-work/$name/corpus" -type f | wc -l)
    status=$(sed 's/.*exit=//' "$logs/$name.exit")
    [ "$status" = 0 ] || failed=1
    echo "fuzz $name: ${seconds}s, ${runs:-?} inputs, ${rate:-?}/s, corpus ${corpus}, exit ${status}"
done
exit $failed
