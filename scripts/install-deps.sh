#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, in two sets:
#   install-deps.sh run    what building and running Tandemo and its service need (`make run`)
#   install-deps.sh test   that and what the tests, benchmarks, fuzzing and packaging add
#                          (`make test` and the other targets); the default
# The run set leaves the desktop as it is: nothing that takes the place of the
# user's sound server, compositor, window manager or desktop portals, and no
# test tools. Idempotent: packages already present are skipped, so a second run
# is quick.
set -euo pipefail

set_name=${1:-test}
if [[ $set_name != run && $set_name != test ]]; then
  echo "usage: $0 [run|test]" >&2
  exit 2
fi

run_packages=(
  # compiler and build tools
  build-essential cmake ninja-build pkg-config
  # Qt and coroutines, the QML modules the views import (Controls needs the
  # templates, which nothing pulls in), Qt's private headers (the floating
  # panels reach the surfaces of Qt's windows) and Qt's Wayland platform, which
  # Wayland sessions run the application on
  qt6-base-dev qt6-base-private-dev qt6-declarative-dev qt6-webengine-dev qcoro-qt6-dev libgl-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-shapes qml6-module-qtqml-workerscript
  qml6-module-qtquick-templates qt6-wayland
  # the meeting upload's chunk transport
  libcurl4-openssl-dev
  # recording and sounds: the client library of the desktop's sound server and
  # libcanberra with its PulseAudio plugin (a plugin, not a server: see below);
  # FFmpeg's libraries write the meetings' audio
  libpulse-dev libcanberra-dev libcanberra-pulse
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  # X11: keys, paste chord, floating panels
  libx11-dev libxcb1-dev libxi-dev libxtst-dev libxcb-xfixes0-dev
  # the focused field and the application in front, read through AT-SPI; its
  # bus launcher starts the accessibility bus with dbus-daemon
  libatspi2.0-dev at-spi2-core dbus
  # Wayland sessions: the client library, wayland-scanner and the protocol
  # definitions (wlroots', xdg-shell's and KWin's), xkbcommon
  libwayland-dev libwayland-bin wayland-protocols plasma-wayland-protocols libxkbcommon-dev
  # the keyboard devices, read when the user opts in (libevdev, followed through udev)
  libevdev-dev libudev-dev
  # calendars, read from the desktop's calendar server (the client libraries only)
  libecal2.0-dev libedataserver1.2-dev libical-dev
  # the reference service: HTTP, its records, pocketsphinx with the English
  # model; TLS to a hosted transcriber, whose certificate the CA list checks
  libcpp-httplib-dev libsqlite3-dev libssl-dev ca-certificates
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us
  # the build renders the icon's bitmap sizes from its SVG
  librsvg2-bin
  # scripts/run.sh asks whether a service answers already
  curl
  # opening links and folders in the desktop's programs, the user's folders
  xdg-utils xdg-user-dirs
)

test_packages=(
  # test and benchmark frameworks; clang and its runtime for the fuzz targets
  libgtest-dev libgmock-dev libbenchmark-dev hyperfine clang libclang-rt-14-dev
  # the tests' own sound servers: a private PulseAudio, and PipeWire with its
  # PulseAudio service as Wayland desktops run it; their command-line clients,
  # speech and sound files for the microphone, FFmpeg's program for comparisons.
  # A desktop has a sound server of its own: `make run` installs none.
  pulseaudio pulseaudio-utils pipewire pipewire-bin wireplumber pipewire-pulse
  ffmpeg espeak-ng sox
  # the tests' X desktops: Xvfb, a window manager, a tray, a compositing manager
  # (the floating panels with and without one), a GTK field to dictate into, the
  # clipboard from outside; dbus-x11 (dbus-launch), which the tests have always
  # run beside and a desktop does without: it starts a stray session bus for
  # every program outside a session, so `make run` leaves it out
  xvfb openbox trayer xcompmgr zenity xclip dbus-x11
  # the tests' Wayland compositors: sway (headless) with its command-line
  # clients and grim (screenshots of its outputs); KWin (headless), KDE's
  # application database tool, and the desktop portal with KDE's backend (a
  # Qt 5 program, hence Qt 5's Wayland platform)
  sway wl-clipboard wtype grim
  kwin-wayland libkf5service-bin xdg-desktop-portal xdg-desktop-portal-kde qtwayland5
  # browsers the end-to-end tests dictate into: Firefox ESR (a bare Alt tap
  # opens its menu bar) and Chromium (it keeps its accessibility tree to itself
  # unless asked)
  firefox-esr chromium
  # gdbus and xprop for the browser accessibility cost benchmark
  libglib2.0-bin x11-utils
  # LibreOffice Writer, with its GTK 3 plugin (the one that publishes an
  # accessibility tree outside KDE), as another real dictation target
  libreoffice-writer libreoffice-gtk3
  # GNOME Shell run headless with Tandemo's shell extension, GNOME's desktop
  # portal (the path without the extension), and gjs, which runs the
  # extension's GNOME 45+ form against stand-ins
  gnome-shell mutter gjs xdg-desktop-portal-gnome
  # keyboards made up in a umockdev test bed
  umockdev libumockdev-dev
  # the calendar server the tests start; a desktop that keeps calendars runs
  # its own (it brings GNOME's keyring, which would compete with another desktop's)
  evolution-data-server
  # tools the tests and benchmarks use; the TLS test's certificate
  python3 imagemagick procps time bc openssl
  # packaging (make package) and the tests of the installed packages
  dpkg-dev lintian desktop-file-utils appstream hicolor-icon-theme systemd man-db
  # the repository's version control, which contributors and CI use
  git
)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

packages=("${run_packages[@]}")
if [[ $set_name == test ]]; then packages+=("${test_packages[@]}"); fi

missing=()
for p in "${packages[@]}"; do
  if ! installed "$p"; then missing+=("$p"); fi
done

# libcanberra-pulse requires a PulseAudio sound server (pulseaudio or
# pipewire-pulse), and where neither is installed apt would bring the PulseAudio
# daemon. The run set leaves the choice of sound server to the desktop: it adds
# the plugin once the desktop's server is there.
if [[ $set_name == run ]] && ! installed pulseaudio && ! installed pipewire-pulse; then
  for i in "${!missing[@]}"; do
    if [[ ${missing[i]} == libcanberra-pulse ]]; then
      unset 'missing[i]'
      echo "install-deps: no PulseAudio sound server here (pulseaudio or pipewire-pulse), which Tandemo" \
        "records and plays through; libcanberra-pulse follows once the desktop's is installed" >&2
    fi
  done
  missing=("${missing[@]}")
fi

if ((${#missing[@]} == 0)); then
  echo "install-deps: the $set_name set's packages are present"
  exit 0
fi

echo "install-deps: installing ${#missing[@]} packages: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
