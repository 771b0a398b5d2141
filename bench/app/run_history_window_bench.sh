#!/usr/bin/env bash
# A large account in the real window under Xvfb: bench_history_window at 100,000 and
# 1,000,000 downloads (the figures and their aims are printed with each size). Without
# xvfb-run it falls back to the offscreen platform and says so.
# usage: bash bench/app/run_history_window_bench.sh [BUILD_DIR] [downloads:phones ...]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
shift || true
bench="$build/bench_history_window"
[ -x "$bench" ] || { echo "missing $bench (build first)" >&2; exit 1; }
export TARROWBY_BIN_DIR="$build"
export QTWEBENGINE_DISABLE_SANDBOX=1
if command -v xvfb-run >/dev/null; then
  QT_QPA_PLATFORM=xcb xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" \
    "$bench" "$@"
else
  echo "xvfb-run is missing (scripts/setup installs it): the offscreen platform stands in" >&2
  QT_QPA_PLATFORM=offscreen "$bench" "$@"
fi
