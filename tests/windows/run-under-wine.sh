#!/bin/sh
# Runs a Windows test program under Wine: run-under-wine.sh <program.exe> [arguments...]
#
# Each run has a Wine prefix of its own, made in a temporary folder and removed afterwards, so
# that registry keys and files a test writes never outlive it and runs do not share state. The
# exit status is the program's (GoogleTest: 0 when every test passed).
set -u

if [ $# -lt 1 ]; then
  echo "usage: run-under-wine.sh <program.exe> [arguments...]" >&2
  exit 2
fi
program=$1
shift

# Debian's wine package names its programs wine-stable and wineserver-stable; "wine" is an
# alternative that may or may not be set.
find_tool() {
  for candidate in "$@"; do
    if command -v "$candidate" >/dev/null 2>&1; then
      command -v "$candidate"
      return 0
    fi
  done
  return 1
}
wine=$(find_tool wine wine-stable /usr/lib/wine/wine64) || {
  echo "run-under-wine.sh: Wine is not installed (apt-get install wine wine64)" >&2
  exit 2
}
wineserver=$(find_tool wineserver wineserver-stable /usr/lib/wine/wineserver64) || {
  echo "run-under-wine.sh: wineserver is not installed" >&2
  exit 2
}

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/rm-wine-XXXXXX") || exit 2
export WINEPREFIX
# No debug channels; no offer to install Mono or Gecko, which the tests do not need.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# shellcheck disable=SC2317  # called by the trap below
cleanup() {
  "$wineserver" -k >/dev/null 2>&1
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Make the prefix first, so that the program's own output is not mixed with the set-up's. Then
# end that first session at once and wait until it is gone: making the prefix starts the USB
# driver's service, whose start never ends here (no USB in a container) and holds the service
# database locked meanwhile, so that no other service (the HTTP service, which the HTTP Server
# API starts, or one a test installs) could start in that session; and a services.exe still on
# its way out while the program's calls reach it would take services the program installs down
# with it.
"$wine" wineboot -i >/dev/null 2>&1
"$wineserver" -k >/dev/null 2>&1
timeout 60 "$wineserver" -w >/dev/null 2>&1

"$wine" "$program" "$@"
status=$?
# The prefix's server ends with the last program (services.exe and the services it runs go
# with it); wait for it before the prefix goes. A service that a failed test left running would
# keep it up for good: after 60 s the trap's wineserver -k ends it, and the run fails.
if ! timeout 60 "$wineserver" -w >/dev/null 2>&1; then
  echo "run-under-wine.sh: the Wine prefix did not end within 60 s; killed" >&2
  [ "$status" -eq 0 ] && status=1
fi
exit $status
