#!/usr/bin/env bash
# Makes the application's sound cues with sox. The results are committed; run
# this again only to change a cue.
set -euo pipefail
cd "$(dirname "$0")"

# The cancel cue: a quarter-second soft sine falling from A5 to C5, faded in and
# out so it does not click, well below full scale.
sox -D -n -r 22050 -c 1 -b 16 dictation-cancel.wav \
  synth 0.24 sine 880-523 fade h 0.012 0.24 0.16 gain -9
