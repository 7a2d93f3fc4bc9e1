#!/bin/sh
# Cross-builds the Windows targets with mingw-w64 and runs their tests under Wine:
#   tests/windows/cross-build.sh <build folder>
#
# Configures <build folder> with cmake/mingw-w64.cmake (warnings are errors), builds the
# Windows targets, prints the build time and the sizes of what it made (and the DLLs each test
# program imports: system ones only, as everything else is linked in), then runs the tests
# under Wine through ctest (run-under-wine.sh). RM_JOBS sets the parallel jobs (default 2).
# Exits non-zero when the build or a test fails.
set -u

if [ $# -ne 1 ]; then
  echo "usage: cross-build.sh <build folder>" >&2
  exit 2
fi
build=$1
source=$(cd "$(dirname "$0")/../.." && pwd) || exit 2
jobs=${RM_JOBS:-2}
prefix=x86_64-w64-mingw32

for tool in $prefix-g++-posix cmake ctest; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "cross-build.sh: $tool is missing (apt-get install g++-mingw-w64-x86-64-posix" \
      "libz-mingw-w64-dev wine wine64 googletest cmake)" >&2
    exit 2
  fi
done

started=$(date +%s)
cmake -S "$source" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRM_WERROR=ON >"$build.configure.log" 2>&1 || {
  cat "$build.configure.log" >&2
  exit 1
}
rm -f "$build.configure.log"
cmake --build "$build" -j "$jobs" || exit 1
built=$(date +%s)
echo "Windows build: $((built - started)) s (configure and build, $jobs jobs)"

# Sizes as built (with debugging information) and stripped, as they would ship.
for file in "$build"/librm_*.a; do
  echo "  $(basename "$file"): $(wc -c <"$file") bytes"
done
for test_program in "$build"/tests/windows/*.exe; do
  name=$(basename "$test_program")
  stripped=$build/$name.stripped
  echo "  $name: $(wc -c <"$test_program") bytes"
  $prefix-strip -o "$stripped" "$test_program" &&
    echo "  $name stripped: $(wc -c <"$stripped") bytes" && rm -f "$stripped"
  echo "  $name imports: $($prefix-objdump -p "$test_program" |
    sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u | tr '\n' ' ')"
done

ctest --test-dir "$build" -L unit --output-on-failure
status=$?
echo "Wine tests: $(($(date +%s) - built)) s"
exit $status
