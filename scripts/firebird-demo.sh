#!/bin/sh
# Starts a private Firebird server (port 3053, or PORT) with a demo database and its alias
# "demo", for running the service by hand against a real database.
#
# Usage: scripts/firebird-demo.sh [STATE_DIR [PROGRAM_FILE [PORT]]]
#   STATE_DIR     where the server keeps its state (default: build/firebird-demo)
#   PROGRAM_FILE  the service program; its secrets file (PROGRAM_FILE without extension plus
#                 ".secrets") gets DefaultSysdbaPassword set to the demo server's password, so
#                 the local number 0000 logs on to it.
# Prints the environment the service needs (ROSTERMARK_REGISTRY). Stop the server with
# tests/fixtures/firebird-stop.sh STATE_DIR.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
state=${1:-$root/build/firebird-demo}
program=${2:-}
port=${3:-3053}

sh "$root/tests/fixtures/firebird-start.sh" "$state" "$port"
state=$(cd "$state" && pwd)
password=$(cat "$state/sysdba.password")
database="$state/demo.fdb"
if [ ! -f "$database" ]; then
  echo "create database 'localhost/$port:$database';" |
    ISC_USER=SYSDBA ISC_PASSWORD="$password" /usr/bin/isql-fb -q
fi
aliases="$state/install/Firebird_2_5/aliases.conf"
grep -q '^demo *=' "$aliases" 2>/dev/null || printf 'demo = %s\n' "$database" >>"$aliases"

if [ -n "$program" ]; then
  secrets="${program%.*}.secrets"
  case "$(basename "$program")" in *.*) ;; *) secrets="$program.secrets" ;; esac
  umask 077
  if [ -f "$secrets" ] && grep -q '^DefaultSysdbaPassword=' "$secrets"; then
    sed -i "s|^DefaultSysdbaPassword=.*|DefaultSysdbaPassword=$password|" "$secrets"
  elif [ -f "$secrets" ] && grep -qi '^\[Secrets\]' "$secrets"; then
    sed -i "/^\[Secrets\]/a DefaultSysdbaPassword=$password" "$secrets"
  else
    printf '[Secrets]\nDefaultSysdbaPassword=%s\n' "$password" >>"$secrets"
  fi
  chmod 600 "$secrets"
  echo "firebird-demo: DefaultSysdbaPassword set in $secrets"
fi
echo "firebird-demo: database $database, alias \"demo\""
echo "export ROSTERMARK_REGISTRY='$state/registry.reg'"
