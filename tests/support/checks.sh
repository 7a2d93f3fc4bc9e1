# Sourced by the package and stock-host tests (POSIX sh): the check helpers they share.
#
# fail and expect record a failed check in $failed and go on, so that one run reports every
# failure; the caller exits with it at the end. build_deb packs the build folder's package.

failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}
expect() {  # expect WHAT ACTUAL WANTED
  [ "$2" = "$3" ] || fail "$1: got '$2', wanted '$3'"
}

# build_deb BUILD_DIR OUT: packs the package into the emptied folder OUT with "cpack -G DEB"
# and sets $deb to it. cpack brings the build up to date first, and two builds in one folder at
# once break each other's files: every caller takes the build folder's cpack.lock for it.
# Returns 1, with cpack's output on stderr, when the package cannot be made.
build_deb() {
  rm -rf "$2"
  mkdir -p "$2"
  if ! (cd "$1" && flock cpack.lock cpack -G DEB -B "$2") >"$2/cpack.log" 2>&1; then
    cat "$2/cpack.log" >&2
    return 1
  fi
  deb=$(ls "$2"/rostermark-monitor_*.deb)
  echo "package: $deb ($(stat -c %s "$deb") bytes)"
}
