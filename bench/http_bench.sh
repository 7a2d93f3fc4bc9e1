#!/bin/sh
# HTTP throughput, latency and memory of the service against nginx serving a static file of the
# same size as the answer, both measured with wrk on loopback in the same run.
# At 32 and 256 connections the two are measured back to back in each of several rounds, and each
# round's ratio (service / nginx requests per second) is printed, then the median of the rounds:
# on a shared machine the load of others moves both figures, and rounds show how far. The CPU time
# each server spends on a request (its processes' user and system time over the run) moves less
# with that load, and is printed beside.
# Usage: bench/http_bench.sh [build folder] [seconds per run] [rounds]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build}"
seconds="${2:-5}"
rounds="${3:-3}"
work=$(mktemp -d)
trap 'kill $svc $ngx 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

svc_port=18080
ngx_port=18081
cp "$build/RostermarkMonitorService" "$work/"
cp -r "$build/templates" "$build/js" "$build/css" "$build/images" "$work/" 2>/dev/null || true
printf '[Settings]\nPortNumber=%s\n' "$svc_port" > "$work/RostermarkMonitorService.ini"
ROSTERMARK_EVENTLOG=stderr "$work/RostermarkMonitorService" 2>"$work/service.log" &
svc=$!

path=/datasnap/rest/TServerMonitor/EchoString/hello
mkdir -p "$work/www"
sleep 0.3
curl -s "http://127.0.0.1:$svc_port$path" > "$work/www/answer"
size=$(wc -c < "$work/www/answer")
cat > "$work/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 4096; }
http {
  access_log off;
  server { listen 127.0.0.1:$ngx_port; root $work/www; keepalive_requests 1000000; }
}
CONF
# nginx's workers run as an unprivileged user: the folder mktemp made (mode 700) must let them
# read the file, or every answer is a 403 page.
chmod 755 "$work" "$work/www"
chmod 644 "$work/www/answer"
nginx -c "$work/nginx.conf" -g 'daemon off;' &
ngx=$!
sleep 0.3
status=$(curl -s -o "$work/nginx-answer" -w '%{http_code}' "http://127.0.0.1:$ngx_port/answer")
if [ "$status" != 200 ] || ! cmp -s "$work/nginx-answer" "$work/www/answer"; then
  echo "nginx does not serve the answer file (status $status)" >&2
  exit 1
fi

rss() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }
echo "answer size: $size bytes"
echo "idle resident memory of the service: $(rss $svc) KiB"

# CPU time (user and system, clock ticks) of a process and its children that are running.
ticks() { for p in $1 $(pgrep -P "$1"); do awk '{print $14 + $15}' "/proc/$p/stat"; done | awk '{ t += $1 } END { print t }'; }
hz=$(getconf CLK_TCK)
run() {  # name url connections pid -> prints figures, sets $rps and $cpu (microseconds a request)
  threads=2; [ "$3" -lt 2 ] && threads=1
  t0=$(ticks "$4")
  out=$(wrk -t$threads -c"$3" -d"${seconds}s" --latency "$2")
  t1=$(ticks "$4")
  rps=$(echo "$out" | awk '/Requests\/sec/ {print $2}')
  p99=$(echo "$out" | awk '$1=="99%" {print $2}')
  total=$(echo "$out" | awk '/requests in/ {print $1}')
  cpu=$(awk -v t=$((t1 - t0)) -v n="$total" -v hz="$hz" 'BEGIN { printf "%.2f", t * 1e6 / hz / n }')
  echo "$1 c=$3: $rps req/s, p99 $p99 ($total requests), CPU $cpu us a request"
  # Error answers or broken connections make the figures worthless: say so beside them.
  echo "$out" | grep -E "Non-2xx|Socket errors" | sed "s/^ */  $1: /" || true
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

run "service" "http://127.0.0.1:$svc_port$path" 1 $svc
run "nginx  " "http://127.0.0.1:$ngx_port/answer" 1 $ngx
ratios_32=""
ratios_256=""
round=1
while [ "$round" -le "$rounds" ]; do
  for c in 32 256; do
    run "round $round service" "http://127.0.0.1:$svc_port$path" $c $svc
    svc_rps=$rps
    svc_cpu=$cpu
    run "round $round nginx  " "http://127.0.0.1:$ngx_port/answer" $c $ngx
    r=$(ratio "$svc_rps" "$rps")
    echo "round $round c=$c: service/nginx $r (CPU a request: nginx/service $(ratio "$cpu" "$svc_cpu"))"
    if [ "$c" = 32 ]; then ratios_32="$ratios_32 $r"; else ratios_256="$ratios_256 $r"; fi
  done
  round=$((round + 1))
done
echo "service/nginx at c=32: rounds$ratios_32, median $(echo "$ratios_32" | median)"
echo "service/nginx at c=256: rounds$ratios_256, median $(echo "$ratios_256" | median)"

# wrk never sends the session identifier back: every call above opened a session of its own.
before=$(rss $svc)
run "service, no session, first run " "http://127.0.0.1:$svc_port$path" 32 $svc
mid=$(rss $svc)
run "service, no session, second run" "http://127.0.0.1:$svc_port$path" 32 $svc
after=$(rss $svc)
echo "resident memory: $before KiB before, $mid KiB after the first run, $after KiB after the second"
