#!/bin/sh
# HTTP throughput, latency and memory of the service against nginx serving a static file of the
# same size as the answer, both measured with wrk on loopback in the same run.
# Usage: bench/http_bench.sh [build folder] [seconds per run]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build}"
seconds="${2:-5}"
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
nginx -c "$work/nginx.conf" -g 'daemon off;' &
ngx=$!
sleep 0.3

rss() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }
echo "answer size: $size bytes"
echo "idle resident memory of the service: $(rss $svc) KiB"

run() {  # name url connections -> "requests/s p99"
  threads=2; [ "$3" -lt 2 ] && threads=1
  out=$(wrk -t$threads -c"$3" -d"${seconds}s" --latency "$2")
  rps=$(echo "$out" | awk '/Requests\/sec/ {print $2}')
  p99=$(echo "$out" | awk '$1=="99%" {print $2}')
  total=$(echo "$out" | awk '/requests in/ {print $1}')
  echo "$1 c=$3: $rps req/s, p99 $p99 ($total requests)"
}
for c in 1 32 256; do
  run "service" "http://127.0.0.1:$svc_port$path" $c
  run "nginx  " "http://127.0.0.1:$ngx_port/answer" $c
done

# wrk never sends the session identifier back: every call above opened a session of its own.
before=$(rss $svc)
run "service, no session, first run " "http://127.0.0.1:$svc_port$path" 32
mid=$(rss $svc)
run "service, no session, second run" "http://127.0.0.1:$svc_port$path" 32
after=$(rss $svc)
echo "resident memory: $before KiB before, $mid KiB after the first run, $after KiB after the second"
