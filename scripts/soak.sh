#!/usr/bin/env bash
# The reliability campaigns in their long form (`make soak`): the same tests
# `make test` runs briefly, run with TANDEMO_SOAK=1 for their full number of
# rounds, then every fuzz target for TANDEMO_FUZZ_SECONDS (300) each. Each
# campaign prints its figures; they are gathered in build/soak/figures.txt.
set -uo pipefail
cd "$(dirname "$0")/.."
mkdir -p build/soak
status=0
run() { # <log name> <test binary> [gtest filter]
    TANDEMO_SOAK=1 "build/bin/$2" ${3:+--gtest_filter="$3"} "${@:4}" > "build/soak/$1.log" 2>&1 || status=1
}
run hostile-service test_core_service_loopback 'HostileService.*'
run service-load test_service_load 'ServiceLoad.*'
run full-disk test_linux_xdg 'FullDisk.*'
run kill-mid-meeting test_e2e_campaigns 'KillMidMeeting.*'
tests/fuzz/run-fuzzers.sh "${TANDEMO_FUZZ_SECONDS:-300}" > build/soak/fuzz.log 2>&1 || status=1
{
    cat build/soak/*.log | grep -a 'campaign figures:'
    grep -a '^fuzz ' build/soak/fuzz.log
} | tee build/soak/figures.txt
exit $status
