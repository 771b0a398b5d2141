#!/usr/bin/env bash
# Redraws the artwork: builds tarrowby_make_art in the given build folder, draws the PNGs, and turns
# the splash picture and its mask into the GIFs the program keeps as resources 168 and 167.
set -euo pipefail
build_dir="${1:?usage: make_art.sh BUILD_DIR}"
here="$(cd "$(dirname "$0")" && pwd)"
resources="$(dirname "$here")/src/app/resources"
cmake --build "$build_dir" --target tarrowby_make_art
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
QT_QPA_PLATFORM=offscreen "$build_dir/tarrowby_make_art" "$work"
# The mask has two colours only; the picture up to 256, dithered so its gradients stay smooth.
convert "$work/splash_mask.png" -colors 2 +dither "$resources/splash_mask.gif"
convert "$work/splash.png" -dither FloydSteinberg -colors 256 "$resources/splash.gif"
cp "$work/app_icon.png" "$resources/app_icon.png"
mkdir -p "$resources/icons"
cp "$work"/tarrowby-*.png "$resources/icons/"
