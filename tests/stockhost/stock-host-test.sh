#!/bin/sh
# The product on a stock Debian Firebird host: builds the Debian package with "cpack -G DEB" from
# the build folder (as tests/packaging/deb-package-test.sh does), boots a throw-away container of
# this machine with an overlay root in which Debian's firebird3.0.service starts at boot as on
# the host (tests/fixtures/systemd-container.sh --overlay --keep-service), and runs
# stock-host-check.sh there with the package. Prints the whole run's time. Exits with that
# script's status, or 77 (skipped) where cpack, Firebird's packages or a container are missing.
#
# Usage: stock-host-test.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=${1:?usage: stock-host-test.sh SOURCE_DIR BUILD_DIR}
build_dir=${2:?usage: stock-host-test.sh SOURCE_DIR BUILD_DIR}
started=$(date +%s%N)

for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "stock-host-test: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 77
  fi
done
# The host's own Debian Firebird is what the container runs.
for package in firebird3.0-server firebird3.0-utils; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    echo "stock-host-test: $package is not installed (scripts/install-deps.sh installs it)" >&2
    exit 77
  fi
done

# A folder of its own: the package test may build its package from the same build folder at
# the same time.
. "$source_dir/tests/support/checks.sh"
build_deb "$build_dir" "$build_dir/stock-host-test" || exit 1

sh "$source_dir/tests/fixtures/systemd-container.sh" --overlay \
  --keep-service firebird3.0.service "$source_dir" "$build_dir" \
  sh "$source_dir/tests/stockhost/stock-host-check.sh" "$deb"
status=$?
echo "stock-host-test: whole run $((($(date +%s%N) - started) / 1000000)) ms (package build," \
  "container boot, checks and teardown)"
exit "$status"
