#!/usr/bin/env bash
# Mixes two meeting tracks (the second starting 1.25 s after the first) with
# our mixdown and with the ffmpeg command line doing the same mix, times both
# and compares our peak memory for 10- and 60-minute meetings.
# The last line is "mix/ffmpeg time ratio: R" (below 1 means we are faster).
#
# Environment: BUILD_DIR (default build), MINUTES (default 60), RUNS (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
minutes=${MINUTES:-60}
runs=${RUNS:-3}
mixer=$build/bin/bench_mix
cache=$build/bench-cache/mix
mkdir -p "$cache"
[[ -x $mixer ]] || { echo "build the bench_mix target first ($mixer)" >&2; exit 1; }

# Two tracks as the recorders write them: ADTS, 24 kHz mono, 48 kbit/s. The
# microphone gets noise, the system audio a gliding tone; both keep the
# decoder and the encoder as busy as speech would. Made once, then reused.
make_tracks() {
  local minutes=$1 seconds=$(( $1 * 60 ))
  local mic=$cache/mic-${minutes}min.aac system=$cache/system-${minutes}min.aac
  if [[ ! -s $mic ]]; then
    ffmpeg -nostdin -v error -y -f lavfi -i "anoisesrc=d=$seconds:c=pink:r=24000:a=0.2" \
      -ac 1 -c:a aac -b:a 48k -f adts "$mic.tmp" && mv "$mic.tmp" "$mic"
  fi
  if [[ ! -s $system ]]; then
    ffmpeg -nostdin -v error -y -f lavfi -i "sine=f=330:r=24000:d=$seconds,vibrato=f=0.5:d=0.3" \
      -ac 1 -c:a aac -b:a 48k -f adts "$system.tmp" && mv "$system.tmp" "$system"
  fi
}

ours() { # minutes output
  echo "$mixer mix $2 $cache/mic-$1min.aac 0 $cache/system-$1min.aac 1.25"
}
# The same mix on the command line: delay the second track, add the two
# without scaling (amix would otherwise halve each), 24 kHz, AAC 48k, M4A.
theirs() { # minutes output
  echo "ffmpeg -nostdin -v error -y -i $cache/mic-$1min.aac -i $cache/system-$1min.aac" \
       "-filter_complex '[1:a]adelay=1250:all=1[late];[0:a][late]amix=inputs=2:duration=longest:normalize=0,aresample=24000'" \
       "-ac 1 -c:a aac -b:a 48k -f ipod $2"
}
peak_rss_kb() { # command line
  /usr/bin/time -v bash -c "exec $1" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
}

make_tracks 10
make_tracks "$minutes"
out=$cache/out
mkdir -p "$out"

echo "== timing two ${minutes}-minute tracks ($runs runs each)"
hyperfine --runs "$runs" --style basic --export-json "$out/times.json" \
  -n ours "$(ours "$minutes" "$out/ours.m4a")" \
  -n ffmpeg "$(theirs "$minutes" "$out/ffmpeg.m4a")"

ratio=$(python3 - "$out/times.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
print(f'{results["ours"]["median"] / results["ffmpeg"]["median"]:.3f}')
PY
)

# Our mixer holds a few chunks of each track whatever the length; what still
# grows is the M4A muxer's index of the packets it wrote (about 6 MB an hour),
# which any M4A writer keeps until the end.
echo "== peak memory"
echo "ffmpeg, two ${minutes}-minute tracks: Maximum resident set size $(peak_rss_kb "$(theirs "$minutes" "$out/ffmpeg-rss.m4a")") KB"
echo "ours, two 10-minute tracks: Maximum resident set size $(peak_rss_kb "$(ours 10 "$out/ours-10.m4a")") KB"
echo "ours, two ${minutes}-minute tracks: Maximum resident set size $(peak_rss_kb "$(ours "$minutes" "$out/ours-$minutes.m4a")") KB"
echo "mix/ffmpeg time ratio: $ratio"
