#!/bin/bash
# Stop of the real service while a long request runs in one of its handlers (a backup of a
# database of about 60 MB on a private Firebird server), with 32 idle keep-alive connections
# open: time from SIGTERM to the end of the process, and whether the backup's tool goes on.
# Usage: bench/service_stop_long_request.sh [build folder]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build}"
work=$(mktemp -d)
state="$work/firebird"
port=18112
cleanup() {
  [ -n "$svc" ] && kill -9 "$svc" 2>/dev/null
  for fd in $(seq 10 41); do eval "exec $fd>&-" 2>/dev/null || true; done
  sh "$root/tests/fixtures/firebird-stop.sh" "$state" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

sh "$root/tests/fixtures/firebird-start.sh" "$state" 3053 >/dev/null
password=$(cat "$state/sysdba.password")
db="$work/big.fdb"
{
  echo "create database 'localhost/3053:$db';"
  echo "create table big (id integer not null primary key, payload varchar(600));"
  echo "commit;"
  echo "set term ^;"
  echo "execute block as declare i integer = 0; begin while (i < 100000) do begin"
  echo "insert into big values (:i, lpad('', 500, uuid_to_char(gen_uuid()))); i = i + 1; end end^"
  echo "set term ;^"
  echo "commit;"
} | ISC_USER=SYSDBA ISC_PASSWORD="$password" /usr/bin/isql-fb -q -b
echo "database: $(du -m "$db" | cut -f1) MB"

mkdir -p "$work/program"
cp "$build/RostermarkMonitorService" "$work/program/"
printf '[Settings]\nPortNumber=%s\nLocalNumber=0000\nCustomPassword=%s\n' "$port" "$password" \
  > "$work/program/RostermarkMonitorService.ini"
leading=$(tr -dc 'A-Za-z0-9' < /dev/urandom | head -c 32)
trailing=$(tr -dc 'A-Za-z0-9' < /dev/urandom | head -c 31)
printf '[Secrets]\nLeadingSalt=%s\nTrailingSalt=%s\n' "$leading" "$trailing" \
  > "$work/program/RostermarkMonitorService.secrets"
chmod 600 "$work/program/RostermarkMonitorService.secrets"
ROSTERMARK_REGISTRY="$state/registry.reg" ROSTERMARK_EVENTLOG=stderr \
  "$work/program/RostermarkMonitorService" 2> "$work/service.log" &
svc=$!
base="http://127.0.0.1:$port/datasnap/rest/TServerMonitor"
until curl -s "$base/EchoString/x" >/dev/null; do sleep 0.05; done

sid=$(curl -s "$base/SID" | sed 's/.*"FSID":"\([0-9a-f]*\)".*/\1/')
clid=$(printf '%s%s%s' "$leading" "$sid" "$trailing" | iconv -f ASCII -t UTF-16LE | sha256sum |
  cut -c1-64)
encode() { printf '%s' "$1" | sed 's|/|%2F|g'; }
curl -s -m 600 "$base/BackupDatabase/$(encode "$db")/$(encode "$work/backups")/$clid" \
  > "$work/backup.answer" &
backup_client=$!

# 32 idle keep-alive connections, each after one answered request.
for fd in $(seq 10 41); do
  eval "exec $fd<>/dev/tcp/127.0.0.1/$port"
  printf 'GET /datasnap/rest/TServerMonitor/EchoString/x HTTP/1.1\r\nHost: x\r\n\r\n' >&$fd
done
sleep 2
grep -q "Path = " "$work/service.log" || { echo "the backup did not start"; cat "$work/service.log"; exit 1; }
pgrep -f "gbak.*$db" >/dev/null && echo "gbak is running"

start=$(date +%s%N)
kill -TERM "$svc"
wait "$svc" || true
end=$(date +%s%N)
svc=""
echo "SIGTERM to exit with a backup running and 32 idle connections: $(( (end - start) / 1000000 )) ms"
wait "$backup_client" || true
echo "answer the backup's caller got: '$(cat "$work/backup.answer")' (empty: connection closed)"
tail -3 "$work/service.log"
