#!/bin/sh
# Installs every package that building, running and testing the service needs (Debian 12, root).
set -e
export DEBIAN_FRONTEND=noninteractive
PACKAGES="build-essential cmake pkg-config git clang libclang-rt-14-dev
  libmicrohttpd-dev libcurl4-openssl-dev libssl-dev libzip-dev zlib1g-dev libsystemd-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  chromium chromium-driver curl procps iproute2 zip unzip
  firebird3.0-server firebird3.0-utils tinyproxy prometheus systemd-container
  dpkg-dev file lintian man-db"
# The Windows cross-build and its tests under Wine (tests/windows/cross-build.sh). Installed with
# Wine's recommended packages, as it was tried: without them its prefix may lack what a Windows
# program expects to find.
WINDOWS_PACKAGES="g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 googletest"

# install_missing <apt-get options> <packages>: installs those of the packages not yet installed.
install_missing() {
  options=$1
  shift
  missing=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  if [ -n "$missing" ]; then
    echo "Installing:$missing"
    apt-get update -q
    # shellcheck disable=SC2086  # the options and the list are split on purpose
    apt-get install -y -q $options $missing
  fi
}

# shellcheck disable=SC2086
install_missing --no-install-recommends $PACKAGES
# shellcheck disable=SC2086
install_missing "" $WINDOWS_PACKAGES
