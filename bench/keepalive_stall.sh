#!/bin/bash
# Hunts a stall of keep-alive connections under load: runs wrk (256 connections, 5 s) again and
# again against a fresh service, and when the service spends almost no CPU time in the middle of a
# run, records what the sockets and the event loop show (server sockets with unread requests,
# which connections each event loop's epoll holds and with which events, the threads' stacks, and
# whether a new connection is still answered).
# Seen on this machine about once in 40 runs while the library ran the event loops itself: every
# wrk connection then held one unread request while the event-loop threads slept in epoll_wait,
# and a new connection was still answered (see src/web/daemon_loop.h for the cause).
# Usage: bench/keepalive_stall.sh [build folder] [services to start] [runs each]
# Run it in a network namespace of its own (unshare --net, lo up) to keep port 18090 private.
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build}"
services="${2:-10}"
runs="${3:-5}"
work=$(mktemp -d)
echo "records in $work"
cp "$build/RostermarkMonitorService" "$work/"
printf '[Settings]\nPortNumber=18090\n' > "$work/RostermarkMonitorService.ini"
url=http://127.0.0.1:18090/datasnap/rest/TServerMonitor/EchoString/hello
cd "$work" || exit 1
for s in $(seq "$services"); do
  ROSTERMARK_EVENTLOG=stderr ./RostermarkMonitorService 2>service.log &
  pid=$!
  sleep 0.5
  ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
  for i in $(seq "$runs"); do
    wrk -t2 -c256 -d5s "$url" > "wrk.$s.$i" &
    w=$!
    sleep 1.5; t0=$(ticks); sleep 1; t1=$(ticks)
    if [ $((t1 - t0)) -lt 20 ]; then
      out="stall.$s.$i"
      {
        echo "service CPU in 1 s mid-run: $((t1 - t0)) ticks"
        echo "== server sockets: unread bytes (count, bytes)"
        ss -tn "( sport = :18090 )" | awk 'NR > 1 {print $2}' | sort | uniq -c
        echo "== client sockets: unread, unsent (count, bytes, bytes)"
        ss -tn "( dport = :18090 )" | awk 'NR > 1 {print $2, $3}' | sort | uniq -c
        for fd in /proc/$pid/fd/*; do
          [ "$(readlink "$fd")" = "anon_inode:[eventpoll]" ] || continue
          echo "== epoll $(basename "$fd"): registered descriptors by event mask"
          awk '/^tfd/ {print $4}' "/proc/$pid/fdinfo/$(basename "$fd")" | sort | uniq -c
        done
        echo "== a new connection: $(curl -s -m 3 -o /dev/null -w '%{http_code} in %{time_total} s' "$url")"
      } > "$out" 2>&1
      gdb -batch -p "$pid" -ex 'thread apply all bt 8' > "$out.stacks" 2>&1
      echo "service $s run $i: stall, see $work/$out"
    fi
    wait $w
    echo "service $s run $i: $(awk '/Requests\/sec/ {printf "%d", $2}' "wrk.$s.$i") requests/s $(grep -E 'Socket errors' "wrk.$s.$i")"
  done
  kill $pid
  wait $pid 2>/dev/null
done
