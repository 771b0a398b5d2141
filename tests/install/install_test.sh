#!/usr/bin/env bash
# usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1"
source="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/tarrowby-install-XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Installed into a staging folder, as a package build would.
stage="$work/stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >"$work/install.log"
usr="$stage/usr"
app=com.norvane.Tarrowby

# The desktop's tools accept the entry and the metadata.
desktop-file-validate "$usr/share/applications/$app.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$usr/share/metainfo/$app.metainfo.xml" >"$work/appstream.log" ||
  { cat "$work/appstream.log"; fail "AppStream metadata"; }

# The icon in every theme size, each drawn at its size; the manual pages; the version file.
for size in 16 22 24 32 48 64 128 256; do
  icon="$usr/share/icons/hicolor/${size}x${size}/apps/$app.png"
  if [ ! -f "$icon" ]; then fail "no ${size}px icon"; continue; fi
  got="$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$icon")"
  [ "$got" = "${size}x${size}" ] || fail "icon $size is $got"
done
for page in tarrowby tarrowby-cli tarrowby-server tarrowby-phone tarrowby-phonectl tarrowby-configure; do
  gzip -t "$usr/share/man/man1/$page.1.gz" 2>/dev/null || fail "no manual page $page"
done
[ -f "$usr/share/tarrowby/ver.ini" ] || fail "no ver.ini"
unit="$usr/lib/systemd/system/tarrowby-server.service"
if [ -f "$unit" ]; then
  grep -q '^ExecStart=/usr/bin/tarrowby-server ' "$unit" || fail "the unit does not start the installed server"
else
  fail "no systemd unit"
fi
[ -f "$usr/lib/sysusers.d/tarrowby.conf" ] || fail "no system user for the server"

# Each program runs from the staging folder and answers --version, with no display.
for program in tarrowby tarrowby-cli tarrowby-server tarrowby-phone tarrowby-phonectl tarrowby-configure; do
  out="$(env -i PATH=/usr/bin:/bin HOME="$work" "$usr/bin/$program" --version 2>&1)" || fail "$program --version: $out"
  [ "$out" = "$program 1.0.0" ] || fail "$program --version said: $out"
done
# Nothing of the build's own tests or tools is installed.
extra="$(ls "$usr/bin" | grep -v -x -e tarrowby -e tarrowby-cli -e tarrowby-server -e tarrowby-phone \
  -e tarrowby-phonectl -e tarrowby-configure || true)"
[ -z "$extra" ] || fail "unexpected programs: $extra"

# The two packages, their files and the dependencies worked out from the binaries.
packages="$work/packages"
(cd "$build" && cpack -G DEB -B "$packages" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
loader="$(ls "$packages"/tarrowby_*.deb 2>/dev/null || true)"
server="$(ls "$packages"/tarrowby-server_*.deb 2>/dev/null || true)"
if [ -n "$loader" ] && [ -n "$server" ]; then
  loader_depends="$(dpkg-deb -f "$loader" Depends)"
  server_depends="$(dpkg-deb -f "$server" Depends)"
  echo "tarrowby Depends: $loader_depends"
  echo "tarrowby-server Depends: $server_depends"
  for dep in libc6 libqt6widgets6 libqt6webenginewidgets6 libcurl4; do
    grep -q "\b$dep\b" <<<"$loader_depends" || fail "tarrowby does not depend on $dep"
  done
  for dep in libc6 libsqlite3-0 libssl3; do
    grep -q "\b$dep\b" <<<"$server_depends" || fail "tarrowby-server does not depend on $dep"
  done
  grep -q "libqt6" <<<"$server_depends" && fail "the server depends on Qt"
  loader_files="$(dpkg-deb -c "$loader")"
  for file in usr/bin/tarrowby usr/bin/tarrowby-cli usr/bin/tarrowby-phone usr/bin/tarrowby-phonectl \
      "usr/share/applications/$app.desktop" "usr/share/metainfo/$app.metainfo.xml"; do
    grep -q " \./$file\$" <<<"$loader_files" || fail "tarrowby lacks $file"
  done
  grep -q " \./usr/bin/tarrowby-server\$" <<<"$(dpkg-deb -c "$server")" || fail "tarrowby-server lacks its program"
  grep -q "tarrowby-server" <<<"$loader_files" && fail "the loader package holds the server"
else
  fail "the packages were not made: $(ls "$packages" 2>/dev/null)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "installed tree and packages: all checks passed"
