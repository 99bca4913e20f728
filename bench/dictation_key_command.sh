#!/usr/bin/env bash
# How long a compositor's key binding takes to hand the running Tandemo a
# dictation-key command: `tandemo --dictation-key press`, from process start
# to the line written into the instance socket (a small listener stands in
# for the running application). Compared with starting `true`.
set -euo pipefail
cd "$(dirname "$0")/.."
runtime=$(mktemp -d)
trap 'kill "$listener" 2>/dev/null || true; rm -rf "$runtime"' EXIT
python3 - "$runtime/tandemo.instance" <<'PY' &
import os, socket, sys
path = sys.argv[1]
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(path)
server.listen(64)
while True:
    peer, _ = server.accept()
    while peer.recv(256):
        pass
    peer.close()
PY
listener=$!
for _ in $(seq 50); do [[ -S $runtime/tandemo.instance ]] && break; sleep 0.1; done
XDG_RUNTIME_DIR=$runtime hyperfine --warmup 5 --runs 50 -N \
  "build/bin/tandemo --dictation-key press" "true"
