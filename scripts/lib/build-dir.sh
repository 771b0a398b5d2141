# The build folder every script uses (sourced, with $root the checkout): $TARROWBY_BUILD_DIR,
# either absolute or relative to the checkout, build/ when unset. Sets build_dir, absolute.
build_dir="${TARROWBY_BUILD_DIR:-build}"
case "$build_dir" in
  /*) ;;
  *) build_dir="$root/$build_dir" ;;
esac
