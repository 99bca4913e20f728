#!/usr/bin/env bash
# `make run`: starts what is built so far against the local reference service.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bin

if [[ ! -x $bin/tandemo ]]; then
  echo "make run: the Tandemo application (the desktop shell) is not built yet."
  if [[ -x $bin/tandemo-service ]]; then
    echo "make run: starting the reference service tandemo-service on 127.0.0.1:8765 instead; Ctrl+C stops it."
    data=${XDG_DATA_HOME:-$HOME/.local/share}/tandemo-service
    mkdir -p "$data"
    exec "$bin/tandemo-service" --listen 127.0.0.1:8765 --data "$data"
  fi
  echo "make run: built so far: $(ls "$bin" | tr '\n' ' ')"
  exit 0
fi
