#!/usr/bin/env bash
# How well the service's recogniser hears English: about 20 sentences spoken
# by espeak-ng (four voices, two speeds) go through the service's own
# dictation endpoint as the application sends its takes (mono 16 kHz AAC at
# 48 kbit/s in MPEG-4). Prints the word error rate, the real-time factor
# (service time over audio time) and the service's peak memory; then the same
# speech decoded directly by pocketsphinx at 16 kHz (build/bin/recogniser_direct),
# the figure the service should match.
#
#   bench/recogniser_wer.sh [SERVICE OPTION…]    default: --transcriber pocketsphinx
#
# LEVEL_DB=-30 plays the speech that much quieter, as a distant microphone
# would record it. TANDEMO_SERVICE names another service binary.
set -euo pipefail
cd "$(dirname "$0")/.."
service=${TANDEMO_SERVICE:-build/bin/tandemo-service}
direct=build/bin/recogniser_direct
level=${LEVEL_DB:-0}
options=("$@")
((${#options[@]})) || options=(--transcriber pocketsphinx)

sentences=(
  "Please send the quarterly report to the finance team by Friday."
  "Can we move the meeting to three o'clock tomorrow afternoon?"
  "I will call you back after lunch."
  "The new office opens next Monday morning."
  "Remind me to buy milk and bread on the way home."
  "Our sales grew by ten percent this year."
  "Thank you for your help with the project."
  "The train to London leaves at half past nine."
  "Let us review the budget before the end of the month."
  "She asked whether the contract was signed yesterday."
  "Please book a table for four people at seven."
  "The weather should be sunny all weekend."
  "We need more time to finish the design."
  "Send me the slides from the last presentation."
  "He forgot his keys at the hotel again."
  "The customer wants a refund for the broken phone."
  "Our team meets every Tuesday at ten."
  "I think the price is too high for us."
  "Write down the names of everyone who attended."
  "The children played in the garden until dark."
)
voices=(en-us en-us+f3 en-gb en-us+m3)
speeds=(150 175)

work=$(mktemp -d)
service_pid=
cleanup() {
  [[ -n $service_pid ]] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

echo "recogniser_wer: ${#sentences[@]} sentences, voices ${voices[*]}, ${speeds[*]} words/min, level ${level} dB"
for i in "${!sentences[@]}"; do
  voice=${voices[$((i % ${#voices[@]}))]}
  speed=${speeds[$((i / ${#voices[@]} % ${#speeds[@]}))]}
  espeak-ng -v "$voice" -s "$speed" -w "$work/$i.wav" "${sentences[$i]}"
  ffmpeg -nostdin -loglevel error -y -i "$work/$i.wav" -af "volume=${level}dB" -ar 16000 -ac 1 -c:a aac -b:a 48k "$work/$i.m4a"
  ffmpeg -nostdin -loglevel error -y -i "$work/$i.wav" -af "volume=${level}dB" -ar 16000 -ac 1 -f s16le "$work/$i.raw"
  printf '%s\n' "${sentences[$i]}" >> "$work/said.txt"
done

# Word error rate of hypotheses (one per line) against what was said.
wer() {
  python3 - "$work/said.txt" "$1" <<'PY'
import re, sys
def words(text):
    return re.sub(r"[^a-z' ]", " ", text.lower()).split()
def distance(a, b):
    row = list(range(len(b) + 1))
    for i, x in enumerate(a, 1):
        previous, row[0] = row[:], i
        for j, y in enumerate(b, 1):
            row[j] = min(previous[j] + 1, row[j - 1] + 1, previous[j - 1] + (x != y))
    return row[-1]
said = [line.rstrip("\n") for line in open(sys.argv[1])]
heard = [line.rstrip("\n") for line in open(sys.argv[2])]
errors = sum(distance(words(s), words(h)) for s, h in zip(said, heard))
total = sum(len(words(s)) for s in said)
right = sum(len(words(s)) - distance(words(s), words(h)) for s, h in zip(said, heard))
print(f"WER {100 * errors / total:.1f} % ({errors} errors in {total} words)")
PY
}

"$service" --listen 127.0.0.1:0 --data "$work/data" "${options[@]}" > "$work/service.out" 2> "$work/service.err" &
service_pid=$!
for _ in $(seq 300); do grep -q '^listening on' "$work/service.out" && break; sleep 0.1; done
base=$(sed -n 's/^listening on \(.*\)$/\1/p' "$work/service.out")
[[ -n $base ]] || { echo "recogniser_wer: the service did not start:" >&2; cat "$work/service.err" >&2; exit 1; }
curl -s -o /dev/null -c "$work/cookies" --data "email=bench@example.org" "${base}signin"

audio=0
spent=0
for i in "${!sentences[@]}"; do
  seconds=$(curl -s -o "$work/reply.json" -w '%{time_total}' -b "$work/cookies" -H 'Content-Type: audio/mp4' \
    --data-binary "@$work/$i.m4a" "${base}api/dictations?id=00000000-0000-4000-8000-$(printf '%012d' "$i")&client=bench")
  python3 -c 'import json, sys; reply = json.load(open(sys.argv[1])); print(reply.get("text", ""))' "$work/reply.json" >> "$work/heard.txt"
  length=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1])).get("durationSeconds", 0))' "$work/reply.json")
  audio=$(echo "$audio + $length" | bc -l)
  spent=$(echo "$spent + $seconds" | bc -l)
done
peak=$(awk '/^VmHWM/ {print int($2 / 1024)}' "/proc/$service_pid/status")
printf 'service (%s): %s, RTF %.2f, peak memory %s MB\n' "${options[*]}" "$(wer "$work/heard.txt")" \
  "$(echo "$spent / $audio" | bc -l)" "$peak"
if [[ -n ${VERBOSE:-} ]]; then paste -d '|' "$work/said.txt" "$work/heard.txt"; fi

if [[ -x $direct ]]; then
  /usr/bin/time -f '%M' -o "$work/direct.memory" "$direct" $(for i in "${!sentences[@]}"; do echo "$work/$i.raw"; done) \
    > "$work/direct.txt" 2> "$work/direct.err"
  printf 'pocketsphinx directly at 16 kHz: %s, RTF %s, peak memory %s MB\n' "$(wer "$work/direct.txt")" \
    "$(sed -n 's/^rtf //p' "$work/direct.err")" "$(( $(cat "$work/direct.memory") / 1024 ))"
fi
