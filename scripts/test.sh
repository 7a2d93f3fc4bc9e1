#!/bin/sh
# The whole test suite, as CI runs it: installs the dependencies, builds and runs every test
# (unit and integration), builds the program as a packager does (Release), cross-builds the
# Windows targets and runs their tests under Wine, runs the suite again under AddressSanitizer
# and UndefinedBehaviorSanitizer, then runs each fuzz target for 60 seconds.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
start=$(date +%s)

sh scripts/install-deps.sh

echo "== build and test (release with debug info)"
sh scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRM_WERROR=ON
(cd build && ctest -j "$(nproc)" --output-on-failure)

echo "== build as packagers build (Release, -O3), warnings as errors"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DRM_WERROR=ON -DRM_TESTS=OFF \
  -DRM_BENCH=OFF >/dev/null
cmake --build build-release --target RostermarkMonitorService -j "$(nproc)"

echo "== Windows cross-build (mingw-w64) and its tests under Wine"
sh tests/windows/cross-build.sh build-win

echo "== build and test (AddressSanitizer + UndefinedBehaviorSanitizer)"
sh scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DRM_SANITIZE=ON -DRM_BENCH=OFF \
  -DRM_WERROR=ON
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
   UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest -j "$(nproc)" --output-on-failure)

echo "== fuzz targets (60 s each)"
CC=clang CXX=clang++ sh scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRM_FUZZ=ON -DRM_TESTS=OFF -DRM_BENCH=OFF
sh scripts/run-fuzzers.sh build-fuzz 60

echo "== all tests passed in $(( $(date +%s) - start )) s"
