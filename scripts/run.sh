#!/usr/bin/env bash
# `make run`: Tandemo against the local reference service. Starts tandemo-service
# on the built-in address unless something already answers there, then the
# application. Ctrl+C ends both. The service transcribes offline with
# pocketsphinx, or, with TANDEMO_TRANSCRIBER_URL set, through that server of
# the /v1/audio/transcriptions API (TANDEMO_TRANSCRIBER_MODEL names the model,
# TANDEMO_TRANSCRIBER_KEY holds its key when it needs one).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$PWD/build/bin
address=127.0.0.1:8765

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "make run: no display here (DISPLAY and WAYLAND_DISPLAY are empty); Tandemo is a desktop application." >&2
  exit 1
fi

service_pid=
stop_service() { [[ -n $service_pid ]] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null; true; }
trap stop_service EXIT INT TERM

if curl -s -o /dev/null --max-time 1 "http://$address/"; then
  echo "make run: a service already answers at http://$address/; using it."
else
  data=${XDG_DATA_HOME:-$HOME/.local/share}/tandemo-service
  mkdir -p "$data"
  recogniser=(--transcriber pocketsphinx)
  if [[ -n ${TANDEMO_TRANSCRIBER_URL:-} ]]; then
    recogniser=(--transcriber openai-compatible --transcriber-url "$TANDEMO_TRANSCRIBER_URL")
    if [[ -n ${TANDEMO_TRANSCRIBER_MODEL:-} ]]; then recogniser+=(--transcriber-model "$TANDEMO_TRANSCRIBER_MODEL"); fi
  fi
  "$bin/tandemo-service" --listen "$address" --data "$data" "${recogniser[@]}" &
  service_pid=$!
  for _ in $(seq 50); do curl -s -o /dev/null --max-time 1 "http://$address/" && break; sleep 0.1; done
fi

# Qt WebEngine's sandbox cannot run as root; ordinary users keep it.
if [[ $(id -u) -eq 0 ]]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
"$bin/tandemo"
