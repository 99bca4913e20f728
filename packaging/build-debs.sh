#!/usr/bin/env bash
# Builds the Debian packages of a CMake build tree:
#   packaging/build-debs.sh BUILD_DIR OUT_DIR [--build-number N]
# writes OUT_DIR/tandemo_VERSION-BUILD_ARCH.deb and, when the build has the
# service, OUT_DIR/tandemo-service_VERSION-BUILD_ARCH.deb, and prints their paths.
# The build number (the build's own unless given) is the package revision and
# what the installed application reports, so the same binaries can be packaged
# as a later build without compiling them again.
set -euo pipefail

usage() { echo "usage: $0 BUILD_DIR OUT_DIR [--build-number N]" >&2; exit 2; }
(($# >= 2)) || usage
build_dir=$(realpath "$1")
out_dir=$2
shift 2
# version, build, maintainer, service, release_date
source "$build_dir/packaging/package.env"
while (($#)); do
  case $1 in
    --build-number) [[ ${2:-} =~ ^[0-9]+$ ]] || usage; build=$2; shift 2 ;;
    *) usage ;;
  esac
done

arch=$(dpkg --print-architecture)
deb_version=$version-$build
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out_dir"

# Installs one component into its own root, as dpkg will lay it out.
stage() {
  local root=$work/$1
  DESTDIR=$root cmake --install "$build_dir" --prefix /usr --component "$1" >/dev/null
  # As dh_strip does it: no symbols, no compiler notes.
  strip --remove-section=.comment --remove-section=.note "$root"/usr/bin/* $(find "$root/usr/libexec" -type f 2>/dev/null)
  find "$root" -type d -exec chmod 0755 {} +
  find "$root" -type f -exec chmod go-w {} +
  find "$root/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +
  install -d "$root/usr/share/doc/$1"
  install -m 0644 "$(dirname "$0")/copyright" "$root/usr/share/doc/$1/copyright"
  printf '%s (%s) unstable; urgency=medium\n\n  * Tandemo %s, build %s.\n\n -- %s  %s\n' \
    "$1" "$deb_version" "$version" "$build" "$maintainer" \
    "$(date -u -R -d "$release_date")" | gzip -9n > "$root/usr/share/doc/$1/changelog.Debian.gz"
  chmod 0644 "$root/usr/share/doc/$1/changelog.Debian.gz"
  install -d "$root/usr/share/lintian/overrides"
  lintian_overrides "$1" > "$root/usr/share/lintian/overrides/$1"
  chmod 0644 "$root/usr/share/lintian/overrides/$1"
}

# The lintian tags package $1 earns on purpose, each with its reason.
lintian_overrides() {
  echo "# Built with the project's own flags, which, like Debian's defaults, leave"
  echo "# immediate binding off: the Qt libraries resolve their symbols as used."
  echo "hardening-no-bindnow"
  if [[ $build == 1 ]]; then
    echo "# Tandemo is packaged outside Debian's archive: there is no ITP bug to close."
    echo "initial-upload-closes-no-bugs"
  fi
  if [[ $1 == tandemo ]]; then
    echo "# The application proper is started by /usr/bin/tandemo, whose manual page covers it,"
    echo "# and starts its main window's program itself."
    echo "no-manual-page [usr/libexec/tandemo-app]"
    echo "no-manual-page [usr/libexec/tandemo-webapp]"
    echo "# The main window's program is built with _FORTIFY_SOURCE=2 like the rest; the compiler"
    echo "# proved each of its few checkable calls safe, so no checked variant is left to find."
    echo "hardening-no-fortify-functions [usr/libexec/tandemo-webapp]"
  fi
}

# The library packages the programs link against, as dpkg-shlibdeps finds them.
shared_library_depends() {
  local root=$1
  shift
  mkdir -p "$work/shlibs/debian"
  printf 'Source: tandemo\n\nPackage: tandemo\nArchitecture: any\n' > "$work/shlibs/debian/control"
  local programs=()
  for program in "$@"; do programs+=("-e$root/usr/$program"); done
  (cd "$work/shlibs" && dpkg-shlibdeps -O --warnings=1 "${programs[@]}" 2>/dev/null) | sed -n 's/^shlibs:Depends=//p'
}

# control fields after Package… Architecture; then the long description on stdin.
package() {
  local name=$1 depends=$2 extra=$3 summary=$4
  local root=$work/$name
  install -d "$root/DEBIAN"
  {
    echo "Package: $name"
    echo "Version: $deb_version"
    echo "Architecture: $arch"
    echo "Maintainer: $maintainer"
    echo "Installed-Size: $(du -sk --apparent-size --exclude=DEBIAN "$root" | cut -f1)"
    echo "Depends: $depends"
    [[ -n $extra ]] && echo "$extra"
    echo "Section: sound"
    echo "Priority: optional"
    echo "Description: $summary"
    sed 's/^$/./; s/^/ /'
  } > "$root/DEBIAN/control"
  (cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$root/DEBIAN/md5sums"
  chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
  local deb=$out_dir/${name}_${deb_version}_${arch}.deb
  dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
  echo "$deb"
}

stage tandemo
# The version the installed application reports is the package's.
sed -i "s/\"build\": \"[^\"]*\"/\"build\": \"$build\"/" "$work/tandemo/usr/share/tandemo/version.json"
grep -q "\"build\": \"$build\"" "$work/tandemo/usr/share/tandemo/version.json"
# Loaded at run time, so no library dependency names them: the Qt Quick
# module of the floating panels and the sound server's driver for the sounds.
package tandemo "$(shared_library_depends "$work/tandemo" bin/tandemo libexec/tandemo-app libexec/tandemo-webapp bin/tandemo-defaults), qml6-module-qtquick, libcanberra-pulse" \
  "Recommends: at-spi2-core, evolution-data-server, xdg-utils
Suggests: tandemo-service" \
  "dictation anywhere and meeting transcription" <<'TEXT'
Tandemo is the desktop companion of a speech-to-text service. Hold the
dictation key, speak and let go: the cleaned-up text is typed where the
cursor is, in any application.

It also notices calls and calendar meetings, records the microphone and the
call's audio, and delivers the recording to the service for a transcript.
TEXT

if [[ $service == ON ]]; then
  stage tandemo-service
  # pocketsphinx's English model is the offline transcriber's data.
  package tandemo-service "$(shared_library_depends "$work/tandemo-service" bin/tandemo-service), pocketsphinx-en-us" "" \
    "reference speech-to-text service for Tandemo" <<'TEXT'
A small speech-to-text service that Tandemo can use on the same computer: a
web application to sign in, the dictation endpoint and resumable meeting
uploads, with offline English transcription by pocketsphinx.

It comes with a systemd user unit, disabled until enabled with
"systemctl --user enable --now tandemo-service".
TEXT
fi
