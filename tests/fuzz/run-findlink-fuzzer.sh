#!/bin/sh
# Builds the link-finding fuzzer with clang and AddressSanitizer, apart from
# the main build, and runs it for a while (180 s unless told otherwise).
#   tests/fuzz/run-findlink-fuzzer.sh [seconds] [extra libFuzzer options…]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
out="${FUZZ_BUILD_DIR:-$repo/build-fuzz}"
seconds="${1:-180}"
[ $# -gt 0 ] && shift
mkdir -p "$out/corpus"
cp "$here"/corpus/* "$out/corpus/"

# shellcheck disable=SC2046 # word splitting of the pkg-config flags is intended
clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer -fPIC -fsanitize=fuzzer,address \
    -I"$repo/src" -isystem /usr/include/qcoro6 -isystem /usr/include/qcoro6/qcoro -isystem /usr/include/qcoro6/QCoro \
    $(pkg-config --cflags Qt6Core) \
    "$here/FindLinkFuzzer.cpp" \
    "$repo/src/core/discovery/CalendarServiceLinks.cpp" \
    "$repo/src/core/discovery/MeetingService.cpp" \
    $(pkg-config --libs Qt6Core) \
    -o "$out/findlink_fuzzer"

cd "$out"
exec ./findlink_fuzzer -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -dict="$here/findlink.dict" -print_final_stats=1 "$@" corpus
