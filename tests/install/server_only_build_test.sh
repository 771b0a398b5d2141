#!/usr/bin/env bash
# usage: server_only_build_test.sh BUILD_DIR SOURCE_DIR
# A machine that only runs the server has no Qt: configured with -DTARROWBY_GUI=OFF while Qt
# cannot be found, the build holds exactly the tests of the server, libvesk and the virtual
# phone that the whole build holds.
set -euo pipefail
build="$1"
source="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/tarrowby-server-only-XXXXXX")"
trap 'rm -rf "$work"' EXIT

if ! cmake -S "$source" -B "$work/build" -G Ninja -DTARROWBY_GUI=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=TRUE >"$work/configure.log" 2>&1; then
  cat "$work/configure.log"
  echo "FAIL: the server-only build does not configure without Qt"
  exit 1
fi
tests_of() { (cd "$1" && ctest -N) | sed -n 's/^ *Test *#[0-9]*: //p' | sort; }
got="$(tests_of "$work/build")"
expected="$(tests_of "$build" | grep -E '^(devserver|vesk)_')"
if [ "$got" != "$expected" ]; then
  echo "FAIL: the server-only build's tests differ from the server's, libvesk's and the phone's"
  diff <(echo "$expected") <(echo "$got") || true
  exit 1
fi
echo "server-only build: $(wc -l <<<"$got") tests, all of the server, libvesk and the virtual phone"
