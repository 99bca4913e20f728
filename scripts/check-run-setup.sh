#!/usr/bin/env bash
# Checks that `make run` sets up, builds and runs Tandemo on a bare Debian 12
# machine with nothing but the packages it installs itself:
#   1. debootstraps a minimal Debian 12 ("bookworm", minbase) into ROOT, from the
#      mirror this machine's apt sources name, and installs make there;
#   2. copies the committed tree of this repository (git archive HEAD) into it
#      and runs `make deps-run` and `make build-app` there: the install and
#      build path of `make run` (scripts/install-deps.sh run, then the build
#      without tests);
#   3. fails when that installed anything that takes the place of a desktop's
#      sound server, compositor, window manager or portals, or a test tool;
#   4. adds what a desktop would have, for this check only: Xvfb, openbox, a
#      private PulseAudio whose virtual microphone espeak-ng's speech plays into,
#      a GTK text field (zenity) and xdotool to type; then runs `make run` there
#      (the keys from `tandemo --dictation-key`), signs in through the web page,
#      waits for the setup assistant, dictates once into the field and waits for
#      the log's `insert → …` line; prints what reached the field.
# It prints each step's time and, at the end, the application's log.
#
# Not part of `make test` or CI. It takes a while (half an hour to an hour:
# about 600 packages are downloaded and the whole application is built inside
# ROOT, without a compiler cache), needs root (debootstrap, chroot, mounts) and
# network access to the Debian mirror (DEBIAN_MIRROR and DEBIAN_SECURITY_MIRROR
# override the ones of this machine's apt sources), and about 4 GB in ROOT.
# Run it from the repository:
#   sudo scripts/check-run-setup.sh [ROOT]        (default /var/tmp/tandemo-run-check)
#   sudo scripts/check-run-setup.sh ROOT BASE     BASE: a bookworm minbase tree
#                                                 from an earlier run, copied
#                                                 instead of debootstrapping anew
# ROOT is emptied first (a folder holding anything but an earlier check's
# Debian tree is refused). The mounts live in a mount namespace of their own and
# every process started inside ROOT in a PID namespace, so both end with the
# check. Limit the CPUs with taskset (`taskset -c 2-7 scripts/check-run-setup.sh`).
set -euo pipefail

root=$(realpath -m "${1:-/var/tmp/tandemo-run-check}")
base=${2:-}
repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)

if [[ $(id -u) -ne 0 ]]; then
  echo "check-run-setup: needs root (debootstrap, chroot, mounts)" >&2
  exit 1
fi
if [[ $root == / || (-d $root && -n $(ls -A "$root") && ! -f $root/etc/debian_version) ]]; then
  echo "check-run-setup: $root holds something else; give an empty or new folder" >&2
  exit 1
fi

# The mirrors this machine's apt sources use (deb822 or one-line format).
sources_uri() {
  local files=()
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    if [[ -f $file ]]; then files+=("$file"); fi
  done
  ((${#files[@]})) || return 0
  sed -n -E 's/^(URIs:|deb)[[:space:]]+(\[[^]]*\][[:space:]]+)?([^[:space:]]+).*/\3/p' "${files[@]}" |
    { grep -E "$1" || true; } | head -1
}
mirror=${DEBIAN_MIRROR:-$(sources_uri '/debian/?$')}
security=${DEBIAN_SECURITY_MIRROR:-$(sources_uri '/debian-security/?$')}
mirror=${mirror:-http://deb.debian.org/debian}
security=${security:-http://deb.debian.org/debian-security}

started=$SECONDS
step_started=$SECONDS
step() {
  echo "check-run-setup: $1"
  step_started=$SECONDS
}
took() { echo "check-run-setup: $1 took $((SECONDS - step_started)) s"; }

step "a minimal Debian 12 in $root (mirror $mirror)"
rm -rf --one-file-system "$root"
if [[ -n $base ]]; then
  cp -a "$base" "$root"
  took "copying $base"
else
  command -v debootstrap >/dev/null || apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends debootstrap
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    { tail -20 "$root.debootstrap.log"; exit 1; }
  took "debootstrap"
fi
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"

# Runs a command inside ROOT as root, with /proc, /sys, /dev and a fresh /run,
# in a mount and PID namespace of its own: its mounts and processes end with it.
in_root() {
  unshare --mount --pid --fork --propagation private -- bash -c '
    root=$1; shift
    mount -t proc proc "$root/proc"
    mount -t sysfs -o ro sysfs "$root/sys"
    mount -t devtmpfs -o mode=0755,nosuid udev "$root/dev"
    mount --bind /dev/pts "$root/dev/pts"
    mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
    mount -t tmpfs -o mode=0755,nosuid,nodev run "$root/run"
    exec chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"' in_root "$root" "$@"
}

step "make, as README says a machine without it gets it"
in_root bash -c 'export DEBIAN_FRONTEND=noninteractive; apt-get update -qq && apt-get install -y -qq make >/dev/null'
took "installing make"
before=$(in_root dpkg-query -W -f='${Package}\n' | sort)

step "the repository's committed tree (git archive HEAD) into /root/tandemo"
mkdir -p "$root/root/tandemo"
git -C "$repo" archive HEAD | tar -x -C "$root/root/tandemo"

# `make run` is deps-run, then build-app, then scripts/run.sh; the first two
# one by one, to time them.
step "make deps-run: the run set's packages"
in_root bash -c 'cd /root/tandemo && make deps-run' >"$root.deps.log" 2>&1 || { tail -40 "$root.deps.log"; exit 1; }
grep '^install-deps' "$root.deps.log" | cut -c1-300
took "installing the run set"
step "make build-app: the build of \`make run\`"
in_root bash -c 'cd /root/tandemo && make build-app' >"$root.build.log" 2>&1 || { tail -40 "$root.build.log"; exit 1; }
took "building"
added=$(comm -13 <(echo "$before") <(in_root dpkg-query -W -f='${Package}\n' | sort))
echo "check-run-setup: the run set brought $(wc -l <<<"$added") packages with it"

# What a desktop brings itself, and the test tools: none of it may come with `make run`.
forbidden='^(pulseaudio|pipewire.*|wireplumber|sway.*|kwin.*|xdg-desktop-portal.*|openbox.*|trayer|xvfb|xserver-.*|xcompmgr|dbus-x11|weston|mutter|gnome-shell|lintian|libgtest-dev|googletest|libgmock-dev|libbenchmark-dev|hyperfine|espeak-ng|sox|zenity|xclip|umockdev|evolution-data-server|gnome-keyring|firefox-esr|chromium)$'
if grep -E "$forbidden" <<<"$added"; then
  echo "check-run-setup: FAILED: the run set installed the packages above" >&2
  exit 1
fi
echo "check-run-setup: no sound server, compositor, window manager, portal or test tool among them"

step "what the check adds in place of a desktop: Xvfb, openbox, PulseAudio, espeak-ng, zenity, xdotool"
in_root bash -c 'export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends xvfb openbox pulseaudio pulseaudio-utils espeak-ng zenity xdotool \
    >/dev/null'
took "installing the check's desktop"

# The desktop and the dictation, inside ROOT. The keys reach Tandemo through
# `tandemo --dictation-key`, as a desktop's key binding sends them.
cat >"$root/root/dictate-once.sh" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
export HOME=/root/user XDG_RUNTIME_DIR=/run/user/0
export XDG_CONFIG_HOME=$HOME/.config XDG_STATE_HOME=$HOME/.local/state XDG_DATA_HOME=$HOME/.local/share
mkdir -p "$HOME" && install -d -m 0700 "$XDG_RUNTIME_DIR"
log=$XDG_STATE_HOME/tandemo/Tandemo.log
cd /root/tandemo

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1; shift
  for ((i = 0; i < seconds * 10; i++)); do "$@" && return 0; sleep 0.1; done
  echo "dictate-once: gave up after ${seconds} s waiting for: $*" >&2
  return 1
}
in_log() { [[ -f $log ]] && grep -q -- "$1" "$log"; }

Xvfb :7 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
export DISPLAY=:7
wait_for 20 test -S /tmp/.X11-unix/X7
openbox --sm-disable >/dev/null 2>&1 &

# A private PulseAudio with a virtual microphone: a mono sink whose monitor,
# remapped, is the default source.
cat >/root/check.pa <<'PA'
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=speech channels=1 channel_map=mono
load-module module-null-sink sink_name=speakers
load-module module-remap-source source_name=microphone master=speech.monitor channels=1 channel_map=mono
set-default-sink speakers
set-default-source microphone
PA
pulseaudio -n --daemonize=no --exit-idle-time=-1 -F /root/check.pa >/root/pulseaudio.log 2>&1 &
wait_for 20 pactl info >/dev/null 2>&1

# Now that the machine has a sound server, `make run` adds libcanberra's plugin for it.
TANDEMO_BACKENDS=keys=command make run >/root/make-run.log 2>&1 &
wait_for 180 in_log "setup: waiting for sign-in"
echo "dictate-once: Tandemo asks to sign in"

# The sign-in page: an email address into its field (any address opens an account).
signed_in=false
for attempt in $(seq 20); do
  if window=$(xdotool search --onlyvisible --name '^Tandemo$' 2>/dev/null | head -1) && [[ -n $window ]]; then
    xdotool windowactivate --sync "$window" 2>/dev/null || true
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 20 'ada@example.org'
    xdotool key Return
  fi
  if wait_for 6 in_log "setup: signed in" 2>/dev/null; then signed_in=true; break; fi
done
$signed_in || { echo "dictate-once: signing in failed" >&2; exit 1; }
echo "dictate-once: signed in"
shown() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
wait_for 60 shown "Set Up Tandemo"
echo "dictate-once: the setup assistant shows"

# A text field in front to dictate into; it prints what it holds when Return ends it.
zenity --entry --title Notes --text "Write here" >/root/field.txt 2>/dev/null &
field=$!
notes_in_front() {
  xdotool search --onlyvisible --name '^Notes$' windowactivate --sync >/dev/null 2>&1 &&
    [[ $(xdotool getactivewindow getwindowname 2>/dev/null) == Notes ]]
}
wait_for 30 notes_in_front

espeak-ng -v en-us -s 140 -w /root/speech.wav "the weather is nice today"
records() { pactl list source-outputs | grep -q 'application.process.binary = "tandemo-app"'; }
build/bin/tandemo --dictation-key press
wait_for 20 records
echo "dictate-once: Tandemo records; speech plays into the microphone"
paplay --device=speech /root/speech.wav
sleep 0.3 # the end of the speech is still on its way into the recording
build/bin/tandemo --dictation-key release
wait_for 120 in_log "insert → "
echo "dictate-once: the dictation reached the inserter: $(grep -- "insert → " "$log" | tail -1 | cut -d' ' -f2-)"
# Return ends the field, which prints what it holds.
field_ended() { ! kill -0 "$field" 2>/dev/null; }
for attempt in $(seq 10); do
  echo "dictate-once: in front: $(xdotool getactivewindow getwindowname 2>/dev/null)"
  wait_for 10 notes_in_front || true
  xdotool key --clearmodifiers Return
  if wait_for 3 field_ended 2>/dev/null; then break; fi
done
if field_ended; then
  echo "dictate-once: the field holds: \"$(cat /root/field.txt)\""
else
  echo "dictate-once: the field did not end on Return; what it holds is unknown"
fi
EOF
chmod +x "$root/root/dictate-once.sh"

step "make run under Xvfb: sign in, dictate once"
status=0
in_root dbus-run-session -- /root/dictate-once.sh || status=$?
took "running and dictating"
echo "---- Tandemo.log"
cat "$root/root/user/.local/state/tandemo/Tandemo.log" 2>/dev/null || true
echo "---- make run's output (last lines)"
tail -30 "$root/root/make-run.log" 2>/dev/null || true
if ((status != 0)); then
  echo "check-run-setup: FAILED (the whole check took $((SECONDS - started)) s)" >&2
  exit 1
fi
echo "check-run-setup: passed in $((SECONDS - started)) s"
