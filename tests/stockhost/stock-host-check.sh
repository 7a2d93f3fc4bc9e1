#!/bin/sh
# Runs as root inside a throw-away container with systemd, an overlay root and Debian's
# firebird3.0.service started at boot (stock-host-test.sh boots it): the product on a stock
# Debian Firebird host.
#
# 1. Debian's server as Debian runs it: user firebird, port 3050, its own SYSDBA password in
#    /etc/firebird/3.0/SYSDBA.password in step with the security database (rebuilt by the
#    package's own configuration script, dpkg-reconfigure, where they are not), its log its own.
# 2. A database "stock" made through that server, with an alias in databases.conf.
# 3. The package installed with apt; --check-config fails on the empty LocalNumber; the
#    administrator's one step (LocalNumber, restart); --check-config passes.
# 4. Every published method through REST, each effect checked with Firebird's own tools (fbstat,
#    isql-fb, gbak), systemd, /proc and statvfs: backup (restored as user firebird and compared),
#    sweep interval, forced writes, validate, sweep, shutdown and online, stop, start and restart
#    of the server (--check-config fails while it is stopped), the host methods and EchoString.
# 5. The SYSDBA password appears in no REST answer, journal entry or file of the service; the
#    metrics name the database but not the security database; an unknown switch gets the usage.
# Prints the time from the start of the package's installation to the first good backup.
# Exits 0 iff every check passed.
#
# Usage: stock-host-check.sh PACKAGE.deb
set -u
deb=${1:?usage: stock-host-check.sh PACKAGE.deb}
fb_unit=firebird3.0.service
fb_etc=/etc/firebird/3.0
password_file=$fb_etc/SYSDBA.password
security_db=/var/lib/firebird/3.0/system/security3.fdb
fb_log=/var/log/firebird/firebird3.0.log
data=/var/lib/firebird/3.0/data
db=$data/stock.fdb
unit=svcRostermarkMonitor.service
backups=/var/backups/firebird
rest=http://127.0.0.1:8080/datasnap/rest/TServerMonitor
work=$(mktemp -d)
answers=$work/answers   # every REST answer, for the password check at the end
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/../support/checks.sh"
# Stops the run at a step that every later one needs.
give_up() {
  echo "FAIL: $* (the remaining checks need it)" >&2
  exit 1
}

# --- Firebird's own tools, as an administrator of a Debian host runs them ---------------------

# Runs a command as the user firebird, in this environment.
as_firebird() { setpriv --reuid=firebird --regid=firebird --init-groups -- "$@"; }
# Runs a command as firebird with the SYSDBA login of the password file in its environment
# (ISC_USER, ISC_PASSWORD), never on a command line.
as_sysdba() {
  (
    # shellcheck disable=SC1090 # the package's own shell lines
    . "$password_file" || exit 1
    export ISC_USER ISC_PASSWORD
    as_firebird "$@"
  )
}
# shellcheck disable=SC1090 # the package's own shell lines
sysdba_password() { (. "$password_file" && printf '%s' "${ISC_PASSWORD:-}"); }
# True iff the server takes the SYSDBA login of the password file.
sysdba_login_works() {
  [ -r "$password_file" ] && as_sysdba fbsvcmgr localhost:service_mgr info_server_version \
    >/dev/null 2>&1
}
# Waits up to 30 s (by the clock: a refused login can take the server seconds to answer) for
# the server to take the SYSDBA login; true iff it did.
wait_for_server() {
  deadline=$(($(date +%s) + 30))
  while [ "$(date +%s)" -le "$deadline" ]; do
    sysdba_login_works && return 0
    sleep 0.2
  done
  return 1
}
# Waits up to 30 s for a server to listen on port 3050; true iff one does.
wait_for_listener() {
  deadline=$(($(date +%s) + 30))
  while [ "$(date +%s)" -le "$deadline" ]; do
    [ -n "$(ss -Hltn 'sport = :3050')" ] && return 0
    sleep 0.2
  done
  return 1
}
# Runs SQL (standard input) against the alias "stock" as SYSDBA; prints isql's output.
stock_sql() { as_sysdba isql-fb -q -m localhost:stock; }
# The header page of "stock" as fbstat -h reads it through the server.
header() { as_sysdba fbstat -h localhost:stock 2>&1; }
attributes() { header | sed -n 's/^[[:space:]]*Attributes[[:space:]]*//p'; }
sweep_interval() { header | sed -n 's/^[[:space:]]*Sweep interval:[[:space:]]*//p'; }
fb_active() { systemctl is-active "$fb_unit" 2>/dev/null; }
fb_main_pid() { systemctl show -p MainPID --value "$fb_unit"; }
# The part of Firebird's log written since byte offset $1.
log_since() { tail -c "+$(($1 + 1))" "$fb_log" 2>/dev/null; }
log_size() { stat -c %s "$fb_log" 2>/dev/null || echo 0; }

# --- REST --------------------------------------------------------------------------------------

# The answer of GET <path> (recorded for the password check), or nothing when nothing answers.
get() {
  answer=$(curl -sS --max-time 120 "$rest/$1" 2>/dev/null)
  printf '%s\n' "$answer" >>"$answers"
  printf '%s' "$answer"
}
# Waits up to 30 s for EchoString to answer; true iff it did.
wait_for_answer() {
  deadline=$(($(date +%s) + 30))
  while [ "$(date +%s)" -le "$deadline" ]; do
    [ "$(curl -sS --max-time 5 "$rest/EchoString/abc" 2>/dev/null)" = '{"result":["abc"]}' ] &&
      return 0
    sleep 0.05
  done
  return 1
}
field() {  # field NAME JSON: a field's value, quoted or not
  printf '%s' "$2" | sed -n "s/.*\"$1\":\"\{0,1\}\([^\",}]*\).*/\1/p"
}
# call PATH: GET PATH and require FResultCode 0; the answer is left in $answer.
call() {
  get "$1" >/dev/null
  [ "$(field FResultCode "$answer")" = 0 ] || fail "$1 answered: ${answer:-nothing}"
}
salt() { sed -n "s/^$1=//p" "$secrets"; }
# new_sid: a fresh SID in $sid (empty when none is issued).
new_sid() {
  get SID >/dev/null
  sid=$(printf '%s' "$answer" | sed -n 's/.*"FSID":"\([0-9a-f]\{64\}\)".*/\1/p')
}
# A client ID: SHA-256 of LeadingSalt + SID + TrailingSalt in UTF-16LE, lower-case hex.
client_id() {
  printf '%s%s%s' "$(salt LeadingSalt)" "$1" "$(salt TrailingSalt)" | iconv -f ASCII -t UTF-16LE |
    sha256sum | cut -d' ' -f1
}
# Runs --check-config (ended after 60 s: status 124); its output in $config_out, its status in
# $config_status.
check_config() {
  config_out=$(timeout 60 "$program" --check-config 2>&1)
  config_status=$?
}

# === 1. The stock host ==========================================================================

# This container's /usr is the host's, where a build image forbids starting services from
# package scripts (policy-rc.d exiting 101); a real machine has no such rule.
rm -f /usr/sbin/policy-rc.d
# An installed Debian host resolves its own name (127.0.1.1 in /etc/hosts): the tools address
# the server by the computer's name.
if ! getent hosts "$(hostname)" >/dev/null; then
  printf '127.0.1.1\t%s\n' "$(hostname)" >>/etc/hosts
fi
getent hosts "$(hostname)" >/dev/null || fail "the host name $(hostname) does not resolve"
# The server writes its log as firebird; a server of the machine's run as root leaves it root's.
# (The chown also gives this container a copy of its own, which the machine's servers no longer
# write to.)
if [ -e "$fb_log" ]; then
  chown firebird:firebird "$fb_log"
fi

# The password file and the security database in step, as the package's configuration leaves
# them; else made again by it, as on a first installation: without a security database it
# creates one from security.sql, and without a password file it sets a random password with the
# server stopped and writes it there. (One login attempt: the server delays the answers to
# repeated refused logins.)
wait_for_listener
if ! sysdba_login_works; then
  echo "stock-host-check: the SYSDBA password file and the security database are not in step;" \
    "dpkg-reconfigure firebird3.0-server makes them afresh"
  systemctl stop "$fb_unit"
  rm -f "$security_db" "$password_file"
  if ! DEBIAN_FRONTEND=noninteractive dpkg-reconfigure firebird3.0-server >"$work/reconfigure.log" \
    2>&1; then
    cat "$work/reconfigure.log" >&2
    give_up "dpkg-reconfigure firebird3.0-server failed"
  fi
fi
[ "$(fb_active)" = active ] || systemctl start "$fb_unit"
wait_for_server || give_up "the server does not take the SYSDBA login of $password_file"
expect "password file's mode and owner" "$(stat -c '%a %U' "$password_file")" "600 root"
expect "security database's owner" "$(stat -c '%U:%G' "$security_db")" firebird:firebird
[ -n "$(sysdba_password)" ] || give_up "$password_file holds no password"
expect "$fb_unit" "$(fb_active)" active
# Debian's server: fbguard and firebird as the user firebird, listening on 3050.
for process in fbguard firebird; do
  expect "user of $process" "$(ps -o user= -C "$process" | sort -u | tr '\n' ' ')" "firebird "
done
listeners=$(ss -Hltnp 'sport = :3050')
case "$listeners" in
  *'"firebird"'*) ;;
  *) fail "the server does not listen on port 3050: ${listeners:-nothing listens}" ;;
esac

# === 2. The database ===========================================================================

printf '\nstock = %s\n' "$db" >>"$fb_etc/databases.conf"
as_sysdba isql-fb -q >"$work/create.log" 2>&1 <<'EOF'
create database 'localhost:stock';
create table roster (id integer not null primary key, name varchar(40) not null);
commit;
set term ^;
execute block as
  declare i integer = 1;
begin
  while (i <= 250) do
  begin
    insert into roster (id, name) values (:i, 'member ' || :i);
    i = i + 1;
  end
end^
set term ;^
commit;
create user clerk password 'clerk-pw';
grant select on roster to clerk;
commit;
EOF
[ -f "$db" ] || { cat "$work/create.log" >&2; give_up "the database stock was not created"; }
expect "database's owner" "$(stat -c '%U:%G' "$db")" firebird:firebird
# The content to compare a restored backup with.
roster() { printf 'select id, name from roster order by id;\n' | as_sysdba isql-fb -q -m "$1"; }
roster localhost:stock >"$work/roster"
expect "rows of roster" "$(grep -c 'member ' "$work/roster")" 250
clerk_login() {
  printf 'select count(*) from roster;\n' |
    ISC_USER=CLERK ISC_PASSWORD=clerk-pw isql-fb -q -m localhost:stock 2>&1
}
case "$(clerk_login)" in
  *250*) ;;
  *) fail "the user clerk cannot read stock: $(clerk_login)" ;;
esac

# === 3. The package and the administrator's one step ===========================================

install_started=$(date +%s%N)
if ! apt-get install -y -q --no-install-recommends "$deb" >"$work/apt.log" 2>&1; then
  cat "$work/apt.log" >&2
  give_up "apt-get install $deb failed"
fi
wait_for_answer || give_up "the service does not answer on port 8080 after the installation"
# Where the package put the program and the settings (/usr/sbin and /etc/rostermark-monitor; in
# the package's earlier layout both in /opt/rostermark), the secrets beside the settings, and
# the package's own folders, where the service keeps what it writes.
program=$(dpkg -L rostermark-monitor | grep '/RostermarkMonitorService$' | head -n 1)
settings=$(dpkg -L rostermark-monitor | grep '/RostermarkMonitorService\.ini$' | head -n 1)
settings=${settings:-${program%/*}/RostermarkMonitorService.ini}
secrets=${settings%.ini}.secrets
own_folders=$(dpkg -L rostermark-monitor | grep '/rostermark[^/]*$' | while read -r path; do
  [ -d "$path" ] && printf '%s\n' "$path"
done)
[ -x "$program" ] || give_up "the package installed no program RostermarkMonitorService"
[ -f "$settings" ] || give_up "no settings file after the installation ($settings)"
# Before the step: the empty LocalNumber is a failure, named.
check_config
if [ "$config_status" = 0 ] || ! printf '%s\n' "$config_out" | grep -q LocalNumber; then
  fail "--check-config before LocalNumber is set: status $config_status (wanted non-zero and a" \
    "line naming LocalNumber):"
  printf '%s\n' "$config_out" >&2
fi
# The step: the site's number (on its line, commented out or not, else the first in
# [Settings]), and a restart.
number_line='^[;#]*[[:space:]]*LocalNumber[[:space:]]*='
if grep -q "$number_line" "$settings"; then
  sed -i "s/$number_line.*/LocalNumber=42/" "$settings"
else
  sed -i 's/^\[Settings\][[:space:]]*$/&\nLocalNumber=42/' "$settings"
fi
expect "LocalNumber lines in $settings" "$(grep -c "$number_line" "$settings")" 1
grep -q '^LocalNumber=42$' "$settings" || fail "LocalNumber could not be set in $settings"
systemctl restart "$unit" || fail "systemctl restart $unit failed"
wait_for_answer || give_up "the service does not answer after its restart"
check_config
if [ "$config_status" != 0 ]; then
  fail "--check-config with LocalNumber set: status $config_status, wanted 0:"
  printf '%s\n' "$config_out" >&2
else
  echo "what --check-config prints on this host once all is well:"
  printf '%s\n' "$config_out"
fi

new_sid
[ -n "$sid" ] || give_up "no SID: $answer"
clid=$(client_id "$sid")
get "Authorize/$clid" >/dev/null
case "$answer" in
  *'"Client ID valid"'*) ;;
  *) give_up "a client ID from the installed salts is refused: $answer" ;;
esac

# === 4. Every method, its effect checked on the server ========================================

# BackupDatabase first: the time from the installation to the first good backup.
backup_url="BackupDatabase/stock/$(printf '%s' "$backups" | sed 's|/|%2F|g')/$clid"
call "$backup_url"
if [ "$(field FResultCode "$answer")" = 0 ]; then
  echo "install-to-first-backup: $((($(date +%s%N) - install_started) / 1000000)) ms (apt-get" \
    "install start, LocalNumber and restart, to the first BackupDatabase answer with code 0)"
fi
archive=$(find "$backups" -maxdepth 1 -name 'stock*.zip' 2>/dev/null | head -n 1)
backup_log=${archive%.zip}.log
if [ -z "$archive" ]; then
  fail "no archive in $backups: $(ls -l "$backups" 2>&1)"
else
  # Everything the backup made belongs to the database's owner, as Debian's files do.
  for made in "$data/Backup" "$data/Backup/Temp" "$archive" "$backup_log"; do
    expect "owner of $made" "$(stat -c '%U:%G' "$made" 2>&1)" firebird:firebird
  done
  # Unzipped and restored by firebird into a new database: the same rows.
  restore=$data/restore
  as_firebird mkdir -p "$restore"
  if ! as_firebird unzip -q -o "$archive" -d "$restore" >"$work/unzip.log" 2>&1; then
    fail "unzip $archive: $(cat "$work/unzip.log")"
  fi
  fbk=$(find "$restore" -name '*.fbk' | head -n 1)
  if [ -z "$fbk" ]; then
    fail "no .fbk in $archive: $(ls "$restore")"
  elif ! as_sysdba gbak -c "$fbk" "localhost:$data/restored.fdb" >"$work/gbak.log" 2>&1; then
    fail "gbak could not restore $fbk: $(cat "$work/gbak.log")"
  else
    roster "localhost:$data/restored.fdb" >"$work/restored-roster"
    cmp -s "$work/roster" "$work/restored-roster" ||
      fail "the restored database's rows differ: $(diff "$work/roster" "$work/restored-roster" |
        head -n 5)"
  fi
fi

# DatabaseSize: the file's size.
call DatabaseSize/stock
expect "DatabaseSize" "$(field FValue "$answer")" "$(stat -c %s "$db")"

# GetSweepInterval on the fresh database: what the engine says (fbstat -h shows none for it).
# shellcheck disable=SC2016 # MON$ names, not variables
mon_sweep=$(printf 'select mon$sweep_interval from mon$database;\n' | stock_sql |
  grep -o '[0-9][0-9]*' | head -n 1)
expect "MON\$SWEEP_INTERVAL of the fresh database" "$mon_sweep" 20000
call GetSweepInterval/stock
expect "GetSweepInterval of the fresh database" "$(field FValue "$answer")" "$mon_sweep"
call "SetSweepInterval/stock/5000/$clid"
call GetSweepInterval/stock
expect "GetSweepInterval after SetSweepInterval 5000" "$(field FValue "$answer")" 5000
expect "fbstat -h sweep interval after SetSweepInterval 5000" "$(sweep_interval)" 5000

# Forced writes: on for a new database; cleared, then set again.
call "ClearForcedWrites/stock/$clid"
case "$(attributes)" in
  *"force write"*) fail "fbstat -h shows forced writes after ClearForcedWrites: $(attributes)" ;;
esac
call "SetForcedWrites/stock/$clid"
case "$(attributes)" in
  *"force write"*) ;;
  *) fail "fbstat -h shows no forced writes after SetForcedWrites: '$(attributes)'" ;;
esac

# Validate and Sweep: the server (user firebird) records both in its log.
before=$(log_size)
call "Validate/stock/$clid"
case "$(log_since "$before")" in
  *"Validation finished"*) ;;
  *) fail "no finished validation in $fb_log after Validate: $(log_since "$before")" ;;
esac
before=$(log_size)
call "Sweep/stock/$clid"
case "$(log_since "$before")" in
  *"Sweep is finished"*) ;;
  *) fail "no finished sweep in $fb_log after Sweep: $(log_since "$before")" ;;
esac

# Shutdown: the header says so and an ordinary user is turned away; Online undoes both.
call "Shutdown/stock/$clid"
case "$(attributes)" in
  *shutdown* | *maintenance*) ;;
  *) fail "fbstat -h shows no shutdown after Shutdown: '$(attributes)'" ;;
esac
case "$(clerk_login)" in
  *shutdown*) ;;
  *) fail "the user clerk logged in while stock was shut down: $(clerk_login)" ;;
esac
call "Online/stock/$clid"
case "$(attributes)" in
  *shutdown* | *maintenance*) fail "fbstat -h still shows a shutdown after Online: $(attributes)" ;;
esac
case "$(clerk_login)" in
  *250*) ;;
  *) fail "the user clerk cannot log in after Online: $(clerk_login)" ;;
esac

# Stop: the unit inactive and no server left; --check-config then says the server is gone.
call "Stop/$clid"
expect "$fb_unit after Stop" "$(fb_active)" inactive
[ -z "$(pgrep -x firebird)" ] || fail "a Firebird server runs after Stop: $(pgrep -a -x firebird)"
check_config
if [ "$config_status" = 0 ] || ! printf '%s\n' "$config_out" | grep -qi '^FAIL.*answer'; then
  fail "--check-config with the server stopped: status $config_status (wanted non-zero and a" \
    "line saying the server does not answer):"
  printf '%s\n' "$config_out" >&2
fi
# Start answers without waiting for the server to run; it runs and answers soon after.
call "Start/$clid"
wait_for_server || fail "the server does not answer after Start"
expect "$fb_unit after Start" "$(fb_active)" active
# Restart: a new server process under the unit.
pid_before=$(fb_main_pid)
call "Restart/$clid"
wait_for_server || fail "the server does not answer after Restart"
expect "$fb_unit after Restart" "$(fb_active)" active
pid_after=$(fb_main_pid)
if [ "$pid_after" = "$pid_before" ] || [ "$pid_after" = 0 ]; then
  fail "the main PID of $fb_unit did not change on Restart: $pid_before, then $pid_after"
fi

# The host methods: free space as statvfs counts it for unprivileged users, memory as
# /proc/meminfo says.
new_sid
call "DriveInfo/C/$sid"
free=$(field FFreeSpace "$answer")
available=$(($(stat -f -c '%a * %S' /)))
case "$free" in
  '' | *[!0-9]*) difference=-1 ;;
  *) difference=$((free > available ? free - available : available - free)) ;;
esac
if [ "$difference" -lt 0 ] || [ "$difference" -gt 16777216 ]; then
  fail "DriveInfo C: free space '$free', statvfs says $available"
fi
call MemoryStatus
expect "MemoryStatus FTotalPhys" "$(field FTotalPhys "$answer")" \
  "$(($(sed -n 's/^MemTotal: *\([0-9]*\) kB/\1/p' /proc/meminfo) * 1024))"
expect "EchoString" "$(get EchoString/stock%20host)" '{"result":["stock host"]}'

# === 5. What the service shows and keeps ======================================================

# The metrics name the database by its alias and never the security database, and see the
# server answer a SYSDBA login.
metrics=$(curl -sS --max-time 20 http://127.0.0.1:8080/metrics)
expect "rostermark_firebird_up" "$(printf '%s\n' "$metrics" | sed -n 's/^rostermark_firebird_up //p')" 1
sizes=$(printf '%s\n' "$metrics" | grep database_size_bytes)
printf '%s\n' "$sizes" | grep -q 'database="stock"' ||
  fail "the metrics have no size of stock: $sizes"
printf '%s\n' "$sizes" | grep -q 'security' && fail "the metrics list the security database: $sizes"
status_json=$(curl -sS --max-time 10 http://127.0.0.1:8080/status.json)
printf '%s\n' "$status_json" | grep -q 'security\.db' &&
  fail "/status.json lists the security database"

# The SYSDBA password is nowhere the service writes or answers.
password=$(sysdba_password)
grep -qF -- "$password" "$answers" && fail "a REST answer holds the SYSDBA password"
for source in "-t RostermarkDatabaseMonitor" "-u $unit"; do
  # shellcheck disable=SC2086 # the option and its value are two words
  journalctl --no-pager -o cat $source >"$work/journal"
  [ -s "$work/journal" ] || fail "the journal has nothing of the service ($source)"
  grep -qF -- "$password" "$work/journal" && fail "the journal ($source) holds the SYSDBA password"
done
[ -n "$own_folders" ] || fail "dpkg -L names no folder of the package"
# What the backups left for their recovery lives in the state folder, never in /usr.
case $program in
  /usr/*)
    leftover=$(find /usr -name 'backup-runs' 2>/dev/null)
    [ -z "$leftover" ] || fail "backup-run records under /usr: $leftover"
    [ -d /var/lib/rostermark-monitor/backup-runs ] ||
      fail "no backup-run records in /var/lib/rostermark-monitor after the backups"
    ;;
esac
# shellcheck disable=SC2086 # one folder a line, none with blanks
leaked=$(grep -rlF --exclude=RostermarkMonitorService -- "$password" $own_folders /dev/null)
[ -z "$leaked" ] || fail "files of the service hold the SYSDBA password: $leaked"

# An unknown switch: the usage, and status 2; never the service (ended after 20 s: status 124).
usage_out=$(timeout 20 "$program" --check-confg 2>&1)
usage_status=$?
expect "status of an unknown switch (124: it ran on)" "$usage_status" 2
printf '%s\n' "$usage_out" | grep -qi usage || fail "no usage for an unknown switch: $usage_out"

[ "$failed" = 0 ] && echo "stock-host-check: all checks passed"
exit "$failed"
