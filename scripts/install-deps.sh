#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, run and test.
# Idempotent: packages already present are skipped, so a second run is quick.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev hyperfine clang libclang-rt-14-dev
  # Qt and coroutines
  qt6-base-dev qt6-declarative-dev qt6-webengine-dev qcoro-qt6-dev qt6-tools-dev-tools
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-shapes qml6-module-qtqml-workerscript
  qml6-module-qtquick-templates libgl-dev
  libcurl4-openssl-dev openssl  # the meeting upload's chunk transport; its TLS test's certificate
  # audio and media
  libpulse-dev pulseaudio pulseaudio-utils
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev ffmpeg
  libcanberra-dev libcanberra-pulse espeak-ng sox
  # desktop
  libx11-dev libx11-xcb-dev libxcb1-dev libxi-dev libxtst-dev libxcb-ewmh-dev
  libatspi2.0-dev at-spi2-core xvfb openbox trayer dbus dbus-x11 xclip zenity
  xdg-user-dirs xdg-utils
  # Wayland sessions: the client library, wayland-scanner, xkbcommon, Qt's
  # Wayland platform; sway (headless) and its command-line clients for tests
  libwayland-dev libwayland-bin libxkbcommon-dev qt6-wayland sway wl-clipboard wtype
  # calendars
  evolution-data-server libecal2.0-dev libedataserver1.2-dev libical-dev
  # reference service
  libcpp-httplib-dev libsqlite3-dev libssl-dev
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us
  # tools the tests use
  curl python3 imagemagick procps time bc
  # packaging (make package) and the tests of the installed packages
  dpkg-dev librsvg2-bin lintian desktop-file-utils appstream hicolor-icon-theme systemd man-db
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

echo "install-deps: installing ${#missing[@]} packages: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
