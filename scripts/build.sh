#!/bin/sh
# Builds one configuration. Usage: scripts/build.sh <build folder> [cmake options...]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$1"
shift
cmake -S "$root" -B "$dir" "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
