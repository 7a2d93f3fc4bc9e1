#!/bin/sh
# Runs every Google Benchmark program that two builds both have, side by side: for each program,
# the earlier build's run and the later build's run alternate `rounds` times, so that both meet
# the same load on the machine, and the table shows per benchmark the median of each build's
# runs (CPU time, and real time), with the later build's change in per cent, and the fastest run
# of each build (CPU time) with its change: others' load on a shared machine only slows a run.
# Usage: bench/compare.sh <earlier build folder> <later build folder> [rounds] [filter]
#   filter: a regular expression of program names (default: all of them).
# Programs that print their own figures instead of Google Benchmark's (upload_bench,
# service_control_bench) are listed after the table with what each run printed. The private
# Firebird server that the backup and tool benchmarks need is started here (from this checkout's
# fixture script) unless RM_FIREBIRD_STATE names a running one; the HTTPS server of the upload
# benchmark is its own. The shell benchmarks (http_bench.sh, keepalive_stall.sh,
# service_stop_long_request.sh) take a build folder and are run by hand against each build.
set -u
if [ $# -lt 2 ]; then
  echo "usage: $0 <earlier build> <later build> [rounds] [filter]" >&2
  exit 2
fi
before="$1"
after="$2"
rounds="${3:-3}"
filter="${4:-.}"
work=$(mktemp -d)
root=$(cd "$(dirname "$0")/.." && pwd)
started_firebird=
cleanup() {
  [ -n "$started_firebird" ] && sh "$root/tests/fixtures/firebird-stop.sh" "$work/firebird" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
if [ -z "${RM_FIREBIRD_STATE:-}" ]; then
  # Port 3053 (RM_BENCH_FIREBIRD_PORT): benchmark programs built before they read the port from
  # the server's state connect to it.
  sh "$root/tests/fixtures/firebird-start.sh" "$work/firebird" "${RM_BENCH_FIREBIRD_PORT:-3053}" \
    >/dev/null
  started_firebird=yes
  RM_FIREBIRD_STATE="$work/firebird"
  export RM_FIREBIRD_STATE
fi

for program in "$after"/bench/*_bench; do
  name=$(basename "$program")
  echo "$name" | grep -Eq "$filter" || continue
  if [ ! -x "$before/bench/$name" ]; then
    echo "# $name: only in $after" >&2
    continue
  fi
  round=1
  while [ "$round" -le "$rounds" ]; do
    for side in before after; do
      eval "folder=\$$side"
      run="$work/$name.$side.$round"
      "$folder/bench/$name" --benchmark_out="$run.json" --benchmark_out_format=json \
        --benchmark_repetitions=1 > "$run.out" 2> "$run.err" ||
        echo "# $name ($side, round $round) failed: $(tail -1 "$run.err")" >&2
    done
    round=$((round + 1))
  done
done

# One table: benchmark, medians before and after (CPU and real time), change of the CPU median.
python3 - "$work" <<'EOF'
import glob, json, os, statistics, sys
work = sys.argv[1]
runs = {}  # (program, benchmark) -> side -> [(cpu, real, unit)]
errors = {}  # (program, benchmark) -> the error a run reported
for path in sorted(glob.glob(os.path.join(work, "*.json"))):
    program, side, _, _ = os.path.basename(path).rsplit(".", 3)
    try:
        data = json.load(open(path))
    except ValueError:
        continue
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate":
            continue
        if b.get("error_occurred"):
            errors[(program, b["name"])] = f"{side}: {b.get('error_message', '')}"
            continue
        runs.setdefault((program, b["name"]), {}).setdefault(side, []).append(
            (b["cpu_time"], b["real_time"], b["time_unit"]))
SCALE = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}
def shown(value, unit):
    ns = value * SCALE[unit]
    for name, size in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= size:
            return f"{ns / size:.3g} {name}"
    return f"{ns:.3g} ns"
print(f"{'benchmark':60} {'cpu before':>10} {'cpu after':>10} {'change':>8} "
      f"{'real before':>11} {'real after':>10} {'best before':>11} {'best after':>10} "
      f"{'change':>8}")
for (program, name), sides in sorted(runs.items()):
    if "before" not in sides or "after" not in sides:
        continue
    unit = sides["after"][0][2]
    cpu_b = statistics.median(r[0] for r in sides["before"])
    cpu_a = statistics.median(r[0] for r in sides["after"])
    real_b = statistics.median(r[1] for r in sides["before"])
    real_a = statistics.median(r[1] for r in sides["after"])
    change = f"{(cpu_a / cpu_b - 1) * 100:+.1f}%" if cpu_b > 0 else "-"
    # The fastest run's CPU time: on a shared machine others' load only ever slows a run down.
    best_b = min(r[0] for r in sides["before"])
    best_a = min(r[0] for r in sides["after"])
    best_change = f"{(best_a / best_b - 1) * 100:+.1f}%" if best_b > 0 else "-"
    print(f"{program + ':' + name:60.60} {shown(cpu_b, unit):>10} {shown(cpu_a, unit):>10} "
          f"{change:>8} {shown(real_b, unit):>11} {shown(real_a, unit):>10} "
          f"{shown(best_b, unit):>11} {shown(best_a, unit):>10} {best_change:>8}")
for (program, name), error in sorted(errors.items()):
    print(f"# {program}:{name} not measured ({error})")
# The programs with figures of their own: what each run printed.
for path in sorted(glob.glob(os.path.join(work, "*.out"))):
    if os.path.exists(path[:-4] + ".json"):
        continue
    program, side, round_, _ = os.path.basename(path).rsplit(".", 3)
    print(f"\n== {program}, {side}, round {round_}")
    print(open(path).read().rstrip())
EOF
