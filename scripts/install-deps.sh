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
  pipewire pipewire-bin wireplumber pipewire-pulse  # the sound server of Wayland desktops, for tests
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev ffmpeg
  libcanberra-dev libcanberra-pulse espeak-ng sox
  # desktop
  libx11-dev libx11-xcb-dev libxcb1-dev libxi-dev libxtst-dev libxcb-ewmh-dev libxcb-xfixes0-dev
  libatspi2.0-dev at-spi2-core xvfb openbox trayer dbus dbus-x11 xclip zenity
  xdg-user-dirs xdg-utils
  xcompmgr  # a compositing manager, for the floating panels' tests with and without one
  # Wayland sessions: the client library, wayland-scanner and the protocol
  # definitions, xkbcommon, Qt's Wayland platform and its private headers (the
  # floating panels reach the surfaces of Qt's windows); sway (headless), its
  # command-line clients and grim (screenshots of its outputs) for tests
  libwayland-dev libwayland-bin wayland-protocols libxkbcommon-dev qt6-wayland qt6-base-private-dev
  sway wl-clipboard wtype grim
  # keyboard devices (libevdev, followed through udev) and, for their tests,
  # keyboards made up in a umockdev test bed
  libevdev-dev libudev-dev umockdev libumockdev-dev
  # KDE Plasma: KWin's fake-input protocol; for tests KWin itself (run
  # headless), KDE's application database tool, and the desktop portal with
  # KDE's backend (a Qt 5 program, hence Qt 5's Wayland platform)
  plasma-wayland-protocols kwin-wayland libkf5service-bin
  xdg-desktop-portal xdg-desktop-portal-kde qtwayland5
  # a real browser as the target of dictation in end-to-end tests and of the
  # accessibility cost benchmark (Chromium publishes its tree only when asked);
  # gdbus and xprop for that benchmark
  chromium libglib2.0-bin x11-utils
  # LibreOffice Writer, with its GTK 3 plugin (the one that publishes an
  # accessibility tree outside KDE), as another real dictation target
  libreoffice-writer libreoffice-gtk3
  # GNOME, for tests only: GNOME Shell run headless with Tandemo's shell
  # extension, GNOME's desktop portal (the path without the extension), and
  # gjs, which runs the extension's GNOME 45+ form against stand-ins
  gnome-shell mutter gjs xdg-desktop-portal-gnome
  # calendars
  evolution-data-server libecal2.0-dev libedataserver1.2-dev libical-dev
  # reference service
  libcpp-httplib-dev libsqlite3-dev libssl-dev
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us
  # Firefox ESR, a browser the end-to-end tests dictate into (a bare Alt tap
  # opens its menu bar)
  firefox-esr
  # Chromium, a browser the end-to-end tests dictate into (it keeps its
  # accessibility tree to itself unless asked)
  chromium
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
