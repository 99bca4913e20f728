#!/usr/bin/env bash
# Memory of the service while it transcribes a meeting, for a short and a long
# recording: decoding streams the file, so the peak should not grow with the
# meeting's length. Each meeting (4 s of sound, 1 s of quiet, over and over;
# mono 16 kHz AAC at 48 kbit/s like the application's) goes to a fresh
# service with the test recogniser, which answers at once, so the figures are
# the decoder's, the splitter's and the storage's.
#
#   bench/meeting_memory.sh [MINUTES…]    default: 10 60
set -euo pipefail
cd "$(dirname "$0")/.."
service=${TANDEMO_SERVICE:-build/bin/tandemo-service}
lengths=("$@")
((${#lengths[@]})) || lengths=(10 60)

work=$(mktemp -d)
service_pid=
cleanup() {
  [[ -n $service_pid ]] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

json() { python3 -c 'import json, sys; print(json.load(sys.stdin)[sys.argv[1]])' "$1"; }

for minutes in "${lengths[@]}"; do
  file=$work/meeting-$minutes.m4a
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "aevalsrc='if(lt(mod(t,5),4),0.3*sin(2*PI*440*t),0)':s=16000:d=$((minutes * 60))" \
    -ac 1 -c:a aac -b:a 48k "$file"
  size=$(stat -c %s "$file")

  rm -rf "$work/data"
  "$service" --listen 127.0.0.1:0 --data "$work/data" --transcriber test > "$work/service.out" 2> "$work/service.err" &
  service_pid=$!
  for _ in $(seq 300); do grep -q '^listening on' "$work/service.out" && break; sleep 0.1; done
  base=$(sed -n 's/^listening on \(.*\)$/\1/p' "$work/service.out")
  curl -s -o /dev/null -c "$work/cookies" --data "email=bench@example.org" "${base}signin"
  before=$(awk '/^VmRSS/ {print int($2 / 1024)}' "/proc/$service_pid/status")

  upload=$(curl -s -b "$work/cookies" -H 'Content-Type: application/json' "${base}api/uploads" \
    -d "{\"filename\":\"Meeting.m4a\",\"mimeType\":\"audio/mp4\",\"size\":$size,\"recordedAt\":\"2025-03-14T09:00:00Z\",\"client\":\"bench\"}" | json id)
  curl -s -o /dev/null -b "$work/cookies" -X PUT -H 'Content-Type: application/octet-stream' --data-binary "@$file" \
    "${base}api/uploads/$upload/chunk?offset=0"
  started=$(date +%s.%N)
  job=$(curl -s -b "$work/cookies" -H 'Content-Type: application/json' -d "{\"size\":$size}" "${base}api/uploads/$upload/complete" | json id)
  until curl -s -b "$work/cookies" "${base}meetings/$job" | grep -q 'data-state="done"\|data-state="failed"'; do sleep 0.2; done
  took=$(echo "$(date +%s.%N) - $started" | bc -l)
  state=$(curl -s -b "$work/cookies" "${base}meetings/$job" | grep -o 'data-state="[a-z]*"')
  segments=$(curl -s -b "$work/cookies" "${base}meetings/$job/transcript.srt" | grep -c -- '-->' || true)
  peak=$(awk '/^VmHWM/ {print int($2 / 1024)}' "/proc/$service_pid/status")
  printf '%3d min meeting (%s MB): %s, %s segments in %.1f s; service memory %s MB at rest, peak %s MB\n' \
    "$minutes" "$((size / 1048576))" "$state" "$segments" "$took" "$before" "$peak"

  kill "$service_pid"; wait "$service_pid" 2>/dev/null || true
  service_pid=
done
