#!/usr/bin/env bash
# usage: package_script_test.sh SOURCE_DIR
# scripts/package as on a fresh clone: a build folder that holds nothing yet, named by an
# absolute path. Beside the checkout's build/, so the compiler cache of that build serves it.
set -euo pipefail
source="$1"
folder="$source/build-package-check"
rm -rf "$folder"
trap 'rm -rf "$folder"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

log="$(mktemp "${TMPDIR:-/tmp}/tarrowby-package-XXXXXX")"
trap 'rm -rf "$folder" "$log"' EXIT
if ! TARROWBY_BUILD_DIR="$folder" bash "$source/scripts/package" >"$log" 2>&1; then
  tail -40 "$log"
  fail "scripts/package"
fi

loader="$(ls "$folder"/packages/tarrowby_*.deb 2>/dev/null || true)"
server="$(ls "$folder"/packages/tarrowby-server_*.deb 2>/dev/null || true)"
[ -n "$loader" ] || fail "no tarrowby package in $folder/packages"
[ -n "$server" ] || fail "no tarrowby-server package in $folder/packages"
if [ -n "$loader" ]; then
  files="$(dpkg-deb -c "$loader")"
  for program in tarrowby tarrowby-cli tarrowby-phone tarrowby-phonectl tarrowby-configure; do
    grep -q " \./usr/bin/$program\$" <<<"$files" || fail "tarrowby lacks $program"
  done
fi
if [ -n "$server" ]; then
  grep -q " \./usr/bin/tarrowby-server\$" <<<"$(dpkg-deb -c "$server")" || fail "tarrowby-server lacks its program"
fi
# The programs it built are those the packages hold, nothing of the tests.
[ ! -e "$folder/tests" ] || [ -z "$(find "$folder/tests" -type f -perm -u+x -name '*_tests' | head -n1)" ] ||
  fail "tests were built"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "scripts/package from a clean build folder: all checks passed"
