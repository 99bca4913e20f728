#!/usr/bin/env bash
# Uploads the same 256 MiB recording to the same local tandemo-service with the
# application's uploader (bench_upload) and with curl sending the same requests:
# open, PUT chunks of the chunk size the service asks for with the same headers,
# complete. Each side runs several times, alternating; the medians are compared.
# Last line: "upload/curl time ratio: R" (R <= 1.1 is the target).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
runs=${RUNS:-5}
size_mib=${SIZE_MIB:-256}
chunk_bytes=${CHUNK_BYTES:-8388608}
service_bin=$build/bin/tandemo-service
bench_bin=$build/bin/bench_upload
for program in "$service_bin" "$bench_bin"; do
  [[ -x $program ]] || { echo "missing $program (build it first)" >&2; exit 1; }
done

work=$(mktemp -d)
service_pid=
cleanup() {
  [[ -n $service_pid ]] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/data" "$work/chunks"
"$service_bin" --listen 127.0.0.1:0 --data "$work/data" --chunk-size "$chunk_bytes" >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
for _ in $(seq 100); do
  grep -q '^listening on ' "$work/service.out" 2>/dev/null && break
  sleep 0.1
done
base=$(sed -n 's/^listening on \(http:[^ ]*\)$/\1/p' "$work/service.out")
[[ -n $base ]] || { echo "tandemo-service did not start" >&2; cat "$work/service.err" >&2; exit 1; }
base=${base%/}
cookie=$(curl -s -D - -o /dev/null -d 'email=bench@example.org' "$base/signin" |
  sed -n 's/^[Ss]et-[Cc]ookie: session=\([^;]*\);.*/\1/p' | head -1)
[[ -n $cookie ]] || { echo "sign-in failed" >&2; exit 1; }
agent="TandemoMac/bench"

recording=$work/meeting.m4a
head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$recording"
size=$(stat -c %s "$recording")

# Every run sends a different recording (8 bytes at the start change), or the
# service would recognise it and skip the transfer.
vary() { printf '%08d' "$1" | dd of="$recording" bs=8 count=1 conv=notrunc status=none; }

now() { date +%s.%N; }

# Before each clock starts: the delivered recordings are dropped and every
# write so far reaches the disk, so neither side pays for the other's
# writeback (each run leaves 256 MiB behind, the curl side's chunk files too).
settle() { rm -f "$work/data/meetings/"*; sync; }

curl_run() {
  local opened id chunk url_args=() offset=0 n=0
  opened=$(curl -s -X POST "$base/api/uploads" -H "Cookie: session=$cookie" -H "User-Agent: $agent" \
    -H 'Content-Type: application/json' \
    --data-binary "{\"filename\":\"curl.m4a\",\"mimeType\":\"audio/mp4\",\"size\":$size,\"recordedAt\":\"2025-03-14T09:26:53Z\",\"client\":\"mac\"}")
  id=$(sed -n 's/.*"id":"\([^"]*\)".*/\1/p' <<<"$opened")
  chunk=$chunk_bytes
  [[ -n $id ]] || { echo "curl open failed: $opened" >&2; return 1; }
  while (( offset < size )); do
    url_args+=(--next -s -o /dev/null -X PUT -H "Cookie: session=$cookie" -H "User-Agent: $agent"
      -H 'Content-Type: application/octet-stream' -T "$work/chunks/$(printf '%05d' $n)"
      "$base/api/uploads/$id/chunk?offset=$offset")
    offset=$((offset + chunk)); n=$((n + 1))
  done
  curl -s -o /dev/null "${url_args[@]:1}" --next -s -o /dev/null -X POST -H "Cookie: session=$cookie" \
    -H "User-Agent: $agent" -H 'Content-Type: application/json' --data-binary "{\"size\":$size}" \
    "$base/api/uploads/$id/complete"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/upload.times"
: >"$work/curl.times"
for run in $(seq "$runs"); do
  vary $((run * 2))
  settle
  start=$(now)
  "$bench_bin" --base-url "$base" --cookie "$cookie" --file "$recording" >/dev/null
  echo "$(now) - $start" | bc >>"$work/upload.times"

  vary $((run * 2 + 1))
  # curl is given the chunks as files, cut before the clock starts.
  rm -f "$work/chunks/"*
  split -b "$chunk_bytes" -d -a 5 "$recording" "$work/chunks/"
  settle
  start=$(now)
  curl_run
  echo "$(now) - $start" | bc >>"$work/curl.times"
done

upload=$(median <"$work/upload.times")
curl_time=$(median <"$work/curl.times")
printf 'recording: %d MiB, %d runs each\n' "$size_mib" "$runs"
printf 'upload (bench_upload, whole process): median %.3f s  [%s]\n' "$upload" "$(tr '\n' ' ' <"$work/upload.times")"
printf 'curl (same requests):                 median %.3f s  [%s]\n' "$curl_time" "$(tr '\n' ' ' <"$work/curl.times")"
printf 'upload/curl time ratio: %.3f\n' "$(echo "$upload / $curl_time" | bc -l)"
