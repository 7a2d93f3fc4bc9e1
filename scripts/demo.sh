#!/bin/sh
# Installs the dependencies, builds the service and runs it in the foreground on a demo setup:
# a demo folder with the program, its site, a settings file (port 8080) and a secrets file with
# fresh random salts (printed once), plus a private Firebird server with a demo database when
# the Firebird demo script is there. Stop it with Ctrl+C.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
sh scripts/install-deps.sh
sh scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo

demo="${ROSTERMARK_DEMO_DIR:-$root/build/demo}"
port="${ROSTERMARK_DEMO_PORT:-8080}"
mkdir -p "$demo"
cmake --install build --prefix "$demo/install" >/dev/null
program_dir="$demo/install/rostermark"

random_text() {  # printable ASCII without blanks, quotes and ';' so it stands in an INI value
  tr -dc 'A-Za-z0-9!#%&()*+,./:<=>?@^_{}~-' < /dev/urandom | head -c "$1"
}

settings="$program_dir/RostermarkMonitorService.ini"
if [ ! -f "$settings" ]; then
  cat > "$settings" <<INI
[Settings]
PortNumber=$port
LocalNumber=1234
INI
fi
secrets="$program_dir/RostermarkMonitorService.secrets"
if [ ! -f "$secrets" ]; then
  leading=$(random_text 32)
  trailing=$(random_text 31)
  umask 077
  cat > "$secrets" <<INI
[Secrets]
LeadingSalt=$leading
TrailingSalt=$trailing
INI
  chmod 600 "$secrets"
  echo "Demo secrets written to $secrets (readable by its owner only)."
  echo "  LeadingSalt  = $leading"
  echo "  TrailingSalt = $trailing"
  echo "A client ID is the salted SHA-256 of a SID: see README.md."
fi

if [ -x scripts/firebird-demo.sh ]; then
  sh scripts/firebird-demo.sh "$demo" "$program_dir"
fi

echo
echo "Rostermark Monitor is starting: open http://localhost:$port/ in your browser."
echo "Settings: $settings"
echo
exec env ROSTERMARK_EVENTLOG="${ROSTERMARK_EVENTLOG:-stderr}" "$program_dir/RostermarkMonitorService"
