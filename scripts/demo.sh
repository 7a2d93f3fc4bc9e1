#!/bin/sh
# Installs the dependencies, builds the service and runs it in the foreground on a demo setup:
# a demo folder with the program, its site, a settings file (port 8080, or $ROSTERMARK_DEMO_PORT),
# a secrets file with fresh random salts (printed once), and a private Firebird server with a
# demo database (port 3053, or $ROSTERMARK_DEMO_FB_PORT). Only the program is built, not the
# tests and benchmarks.
# Stop the service with Ctrl+C; tests/fixtures/firebird-stop.sh <demo folder>/firebird stops
# the Firebird server.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
sh scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target RostermarkMonitorService -j "$(nproc)"

demo="${ROSTERMARK_DEMO_DIR:-$root/build/demo}"
port="${ROSTERMARK_DEMO_PORT:-8080}"
fb_port="${ROSTERMARK_DEMO_FB_PORT:-3053}"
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
LocalNumber=0000
FirebirdPort=$fb_port
INI
elif grep -q '^FirebirdPort=' "$settings"; then
  sed -i "s|^FirebirdPort=.*|FirebirdPort=$fb_port|" "$settings"
else
  sed -i "/^\[Settings\]/a FirebirdPort=$fb_port" "$settings"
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

# A private Firebird server (port $fb_port) with the demo database, alias "demo"; the service logs
# on with the demo server's password, stored as the default administrator password.
sh scripts/firebird-demo.sh "$demo/firebird" "$program_dir/RostermarkMonitorService" "$fb_port"
export ROSTERMARK_REGISTRY="$demo/firebird/registry.reg"

echo
echo "Rostermark Monitor is starting: open http://localhost:$port/ in your browser."
echo "Settings: $settings"
echo
exec env ROSTERMARK_EVENTLOG="${ROSTERMARK_EVENTLOG:-stderr}" "$program_dir/RostermarkMonitorService"
