#!/usr/bin/env bash
# What Chromium's accessibility tree costs on a large page: the CPU time of all
# of Chromium's processes from its start until it has loaded a generated page
# (ROWS rows of text, a link and a field each) and scrolled through it, the
# time that took, and their memory at the end (Pss, summed), three ways:
#   off       the desktop's accessibility off, as Chromium usually starts
#   switched  switched on before Chromium starts (what Tandemo does at launch):
#             Chromium joins the accessibility bus but builds no tree
#   tree      also asked for its attributes as soon as it is on the bus (what
#             Tandemo does at the start of a take): it builds its tree
#
# Runs on a desktop of its own (Xvfb, openbox and the accessibility bus in a
# private D-Bus session). Measured on Debian 12 with Chromium 156, on a busy
# 8-core machine (medians of 2–3 runs; the wall times vary the most):
#   8000 rows:  off 19.8 s CPU, 352 MB; switched 22.3 s, 352 MB; tree 38.8 s, 496 MB
#   20000 rows: off 96.6 s CPU, 431 MB;                          tree 189.2 s, 771 MB
#
#   bench/browser_accessibility_cost.sh [ROWS] [RUNS]    default: 8000 2
set -euo pipefail
rows=${1:-8000}
runs=${2:-2}

if [[ -z ${BENCH_DESKTOP:-} ]]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -m 700 "$work/runtime"
  # A session bus that starts nothing on demand: Chromium would bring up the
  # desktop portals, whose start and file system would blur the figures.
  cat > "$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work/runtime</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
EOF
  # Settings stay in memory.
  BENCH_DESKTOP=$work XDG_RUNTIME_DIR=$work/runtime HOME=$work/home GSETTINGS_BACKEND=memory \
    dbus-run-session --config-file="$work/bus.conf" -- "$0" "$rows" "$runs" 2> "$work/session.log"
  exit
fi

work=$BENCH_DESKTOP
mkdir -p "$HOME"
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
pids+=($!)
for _ in $(seq 300); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$work/display")
openbox --sm-disable 2> "$work/openbox.log" &
pids+=($!)
/usr/libexec/at-spi-bus-launcher --launch-immediately 2> "$work/atspi.log" &
pids+=($!)
for _ in $(seq 100); do gdbus call --session --timeout 5 -d org.a11y.Bus -o /org/a11y/bus \
  -m org.a11y.Bus.GetAddress > /dev/null 2>&1 && break; sleep 0.1; done
a11y=$(gdbus call --session -d org.a11y.Bus -o /org/a11y/bus -m org.a11y.Bus.GetAddress | sed "s/^('//; s/',)$//")

python3 - "$rows" > "$work/page.html" <<'EOF'
import sys
rows = int(sys.argv[1])
print("<!doctype html><html><head><title>loading</title></head><body>")
for i in range(rows):
    print(f"<div>Row {i}: some words to read <a href='#r{i}'>link {i}</a> <input value='field {i}'></div>")
print("""<script>
onload = () => {
  document.title = 'loaded';
  // A moment for a request for the tree to arrive, then a viewport per frame to the end.
  setTimeout(() => {
    const step = () => {
      scrollBy(0, innerHeight);
      if (scrollY + innerHeight < document.body.scrollHeight) requestAnimationFrame(step);
      else document.title = 'done';
    };
    step();
  }, 2000);
};
</script></body></html>""")
EOF

switch() {
  gdbus call --session -d org.a11y.Bus -o /org/a11y/bus -m org.freedesktop.DBus.Properties.Set \
    org.a11y.Status IsEnabled "<$1>" > /dev/null
}
# The bus names of the applications on the accessibility bus.
applications() {
  gdbus call --address "$a11y" -d org.a11y.atspi.Registry -o /org/a11y/atspi/accessible/root \
    -m org.a11y.atspi.Accessible.GetChildren | grep -o "':[0-9.]*'" | tr -d "'" || true
}
title_is() { xprop -root _NET_CLIENT_LIST | grep -o '0x[0-9a-f]*' | while read -r w; do
  xprop -id "$w" _NET_WM_NAME; done | grep -q "= \"$1\""; }
# Process $1 and every process it started, and they started.
processes() {
  ps -e -o pid=,ppid= | awk -v root="$1" '
    { parent[$1] = $2 }
    END { tree[root] = 1; do { grew = 0; for (p in parent) if (!(p in tree) && (parent[p] in tree)) { tree[p] = 1; grew = 1 } } while (grew)
          for (p in tree) if (p in parent) print p }'
}
cpu_seconds() { # user + system time of the processes, in seconds
  local ticks=0 pid
  for pid in "$@"; do
    [[ -r /proc/$pid/stat ]] || continue
    ticks=$((ticks + $(sed 's/.*) //' "/proc/$pid/stat" | awk '{print $12 + $13}')))
  done
  echo "scale=2; $ticks / $(getconf CLK_TCK)" | bc
}
pss_mb() {
  local kb=0 pid
  for pid in "$@"; do
    [[ -r /proc/$pid/smaps_rollup ]] || continue
    kb=$((kb + $(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup")))
  done
  echo $((kb / 1024))
}

measure() { # off | switched | tree
  local tree=$1 profile started kicked=no
  profile=$(mktemp -d "$work/profile.XXXX")
  [[ $tree == off ]] && switch false || switch true
  started=$(date +%s.%N)
  chromium --no-sandbox --user-data-dir="$profile" --no-first-run --disable-gpu --disable-background-networking \
    --disable-component-update --disable-sync --password-store=basic --app="file://$work/page.html" \
    > "$work/chromium.log" 2>&1 &
  local chromium=$!
  for _ in $(seq 2400); do
    if [[ $tree == tree && $kicked == no ]]; then
      for name in $(applications); do
        gdbus call --address "$a11y" -d "$name" -o /org/a11y/atspi/accessible/root \
          -m org.a11y.atspi.Accessible.GetAttributes > /dev/null 2>&1 && kicked=yes
      done
    fi
    title_is done && break
    sleep 0.05
  done
  local took cpu pss
  took=$(echo "$(date +%s.%N) - $started" | bc)
  mapfile -t all < <(processes "$chromium")
  cpu=$(cpu_seconds "${all[@]}")
  pss=$(pss_mb "${all[@]}")
  printf '%-8s  %6.1f s  %7.2f s CPU  %5d MB Pss  (%d processes%s)\n' "$tree" "$took" "$cpu" "$pss" "${#all[@]}" \
    "$([[ $tree == tree && $kicked == no ]] && echo ', never on the bus' || true)"
  kill "$chromium" 2>/dev/null || true
  wait "$chromium" 2>/dev/null || true
  for _ in $(seq 100); do [[ -z $(processes "$chromium") ]] && break; sleep 0.1; done
}

echo "Chromium $(chromium --version 2>/dev/null | grep -o '[0-9][0-9.]*' | head -1), a page of $rows rows: load, then scroll to the end"
echo "tree      wall      CPU            memory"
for ((run = 1; run <= runs; run++)); do
  measure off
  measure switched
  measure tree
done
