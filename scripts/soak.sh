#!/usr/bin/env bash
# The reliability campaigns in their long form (`make soak`): the same tests
# `make test` runs briefly, run with TANDEMO_SOAK=1 for their full number of
# rounds, then every fuzz target for TANDEMO_FUZZ_SECONDS (300) each. Each
# campaign prints its figures; they are gathered in build/soak/figures.txt.
set -uo pipefail
cd "$(dirname "$0")/.."
mkdir -p build/soak
status=0
TANDEMO_SOAK=1 ctest --test-dir build -L campaign --output-on-failure -V --timeout 7200 > build/soak/campaigns.log 2>&1 || status=1
tests/fuzz/run-fuzzers.sh "${TANDEMO_FUZZ_SECONDS:-300}" > build/soak/fuzz.log 2>&1 || status=1
{
    grep -ah 'campaign figures:' build/soak/campaigns.log | sed 's/^[0-9]*: //'
    grep -ah '^fuzz ' build/soak/fuzz.log
} | tee build/soak/figures.txt
exit $status
