#!/bin/sh
# Runs every fuzz target of a fuzz build for the given number of seconds; fails on a crash, a
# sanitizer report or a hang (an input that takes over 10 s). Each target's output goes to a
# log beside its corpus and is shown only when the target fails.
set -e
dir="$1"
seconds="${2:-60}"
root=$(cd "$(dirname "$0")/.." && pwd)
for target in "$dir"/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$dir/corpus/$name"
  log="$dir/corpus/$name.log"
  mkdir -p "$corpus"
  seeds="$root/fuzz/seeds/$name"
  [ -d "$seeds" ] || seeds=""
  echo "-- $name for $seconds s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$dir/$name-" "$corpus" $seeds > "$log" 2>&1; then
    tail -n 60 "$log"
    echo "-- $name FAILED"
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units)' "$log" || true
done
