#!/bin/sh
# Runs as root inside a throw-away container with systemd and an overlay root
# (deb-package-test.sh boots it), with the package and the package of the earlier layout
# (everything in /opt/rostermark). Checks, each with dpkg as an administrator runs it:
#  1. A first installation, timed from the start of "dpkg -i" to the service's first HTTP answer:
#     enabled (also as rostermark-monitor.service), active, each file in its Debian place with
#     its mode, fresh salts that the service accepts, the sandbox as the service sees it (the
#     program and its pages read-only, the state folder writable, nothing written beside the
#     program), --version, the manual page, a reload and a clean stop.
#  2. A changed configuration file shown by dpkg: the administrator's settings kept, the
#     package's new ones beside them, the secrets kept, the service restarted.
#  3. Removal (stopped, masked, settings and secrets kept) and purge (nothing left behind), and
#     fresh salts at the next installation.
#  4. An upgrade from the earlier layout: the administrator's settings, the secrets (the same
#     client ID valid before and after), the journal and the backup records moved to their new
#     places, /opt/rostermark gone, and a purge that leaves nothing.
# Exits 0 iff every check passed.
#
# Usage: deb-install-check.sh PACKAGE.deb EARLIER_LAYOUT_PACKAGE.deb
set -u
deb=${1:?usage: deb-install-check.sh PACKAGE.deb EARLIER_LAYOUT_PACKAGE.deb}
old_deb=${2:?usage: deb-install-check.sh PACKAGE.deb EARLIER_LAYOUT_PACKAGE.deb}
unit=svcRostermarkMonitor.service
alias_unit=rostermark-monitor.service
name=RostermarkMonitorService
program=/usr/sbin/$name
site=/usr/share/rostermark-monitor
config=/etc/rostermark-monitor
state=/var/lib/rostermark-monitor
settings=$config/$name.ini
secrets=$config/$name.secrets
old=/opt/rostermark
rest=http://127.0.0.1:8080/datasnap/rest/TServerMonitor
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/../support/checks.sh"
# The answer of GET <path>, or nothing when nothing answers.
get() { curl -sS --max-time 5 "$rest/$1" 2>/dev/null; }
# The same for calls that may take long just after a start (the sanitizer build's first SID and
# client-ID checks).
get_patiently() { curl -sS --max-time 30 "$rest/$1" 2>/dev/null; }
# Waits up to 30 s for EchoString to answer; true iff it did.
wait_for_answer() {
  tries=0
  while [ "$tries" -lt 600 ]; do
    [ "$(get EchoString/abc)" = '{"result":["abc"]}' ] && return 0
    sleep 0.05
    tries=$((tries + 1))
  done
  return 1
}
salt() { sed -n "s/^$1=//p" "$2"; }
# A client ID from the salts of the secrets file $1 and a fresh SID: the SHA-256 of the UTF-16LE
# text leading salt, SID, trailing salt.
client_id() {
  sid=$(get_patiently SID | sed -n 's/.*"FSID":"\([0-9a-f]\{64\}\)".*/\1/p')
  printf '%s%s%s' "$(salt LeadingSalt "$1")" "$sid" "$(salt TrailingSalt "$1")" |
    iconv -f ASCII -t UTF-16LE | sha256sum | cut -d' ' -f1
}
# True iff the service accepts a client ID made from the salts of the secrets file $1, asked up
# to five times: a service that has just started may not answer in time. Wrong salts are
# refused every time.
accepts_salts_of() {
  tries=0
  while [ "$tries" -lt 5 ]; do
    case "$(get_patiently "Authorize/$(client_id "$1")")" in
      *'"Client ID valid"'*) return 0 ;;
    esac
    tries=$((tries + 1))
    sleep 1
  done
  return 1
}
# dpkg $@ as an unattended upgrade runs it (a changed configuration file keeps the
# administrator's and puts the package's beside it), its output in $work/dpkg.log.
run_dpkg() {
  dpkg --force-confdef --force-confold "$@" >"$work/dpkg.log" 2>&1 </dev/null ||
    { cat "$work/dpkg.log" >&2; fail "dpkg $* failed"; }
}
pid() { systemctl show -p MainPID --value "$unit"; }
# Every file and link of the package's or the service's making that a purge must remove.
leftovers() {
  for path in "$program" "$site" "$config" "$state" /usr/share/doc/rostermark-monitor \
    /usr/share/man/man8/$name.8.gz /lib/systemd/system/$unit /etc/systemd/system/$alias_unit \
    /etc/systemd/system/multi-user.target.wants/$unit /etc/systemd/system/$unit "$old"; do
    [ -e "$path" ] || [ -L "$path" ] && echo "$path"
  done
  dpkg-statoverride --list "$settings"
}

# This container's /usr is the host's, where a build image may forbid starting services during
# package installation (policy-rc.d exiting 101); a real machine has no such rule.
rm -f /usr/sbin/policy-rc.d

# --- 1. First installation -----------------------------------------------------------------
start=$(date +%s%N)
run_dpkg -i "$deb"
if wait_for_answer; then
  echo "install-to-answer: $((($(date +%s%N) - start) / 1000000)) ms (dpkg -i start to the first HTTP answer)"
else
  fail "no answer on port 8080 within 30 s of the installation"
  systemctl status --no-pager "$unit" >&2
  journalctl --no-pager -u "$unit" >&2
fi
expect "enabled" "$(systemctl is-enabled "$unit")" enabled
expect "active" "$(systemctl is-active "$unit")" active
expect "the alias's unit" "$(systemctl show -p Id --value "$alias_unit")" "$unit"
expect "status" "$(systemctl show -p StatusText --value "$unit")" "running, listening on port 8080"
expect "description" "$(systemctl show -p Description --value "$unit")" \
  "Rostermark Monitor, REST maintenance service for the Firebird server"
for place in "$program 755 root" "$site 755 root" "$site/templates/Status.html 644 root" \
  "$config 755 root" "$settings 600 root" "$secrets 600 root" "$state 700 root"; do
  # shellcheck disable=SC2086 # path, mode and owner split into three words on purpose
  set -- $place
  expect "mode and owner of $1" "$(stat -c '%a %U' "$1" 2>&1)" "$2 $3"
done
leading=$(salt LeadingSalt "$secrets")
trailing=$(salt TrailingSalt "$secrets")
expect "leading salt length" "${#leading}" 32
expect "trailing salt length" "${#trailing}" 31
accepts_salts_of "$secrets" || fail "a client ID from the installed salts is refused"
# Every key of the settings is in the configuration file, set or commented out.
for key in PortNumber LocalNumber CustomPassword FirebirdPort JournalRotateKB AllowFrom; do
  grep -q "^;\{0,1\}$key=" "$settings" || fail "no $key in $settings"
done
case "$("$program" --version)" in
  "$name 1."*" (commit "*", built "*")") ;;
  *) fail "--version says: $("$program" --version)" ;;
esac
man -l /usr/share/man/man8/$name.8.gz 2>&1 | grep -q "^SETTINGS" || fail "man -l shows no SETTINGS"

# The client script comes from memory, and the service writes nothing beside the program.
case "$(curl -sS --max-time 5 http://127.0.0.1:8080/js/serverfunctions.js)" in
  *EchoString*) ;;
  *) fail "no client script" ;;
esac
[ -e "$site/js/serverfunctions.js" ] && fail "a client script was written into $site"
# The sandbox as the service sees the files (through its /proc/PID/root): /tmp its own; the
# program, its pages, its settings, /usr and /etc read-only; its state folder writable.
pid=$(pid)
if [ "${pid:-0}" -gt 0 ]; then
  touch /tmp/rm-host-only
  [ -e "/proc/$pid/root/tmp/rm-host-only" ] && fail "the service sees this /tmp"
  for folder in /usr/sbin "$site" "$config" /etc /usr; do
    touch "/proc/$pid/root$folder/rm-probe" 2>/dev/null && fail "the service can write $folder"
  done
  touch "/proc/$pid/root$state/rm-probe" || fail "the service cannot write $state"
  rm -f "$state/rm-probe"
else
  fail "no main process"
fi

# A reload: the service listens again and keeps answering; a clean stop, and a start again.
systemctl reload "$unit" || fail "systemctl reload failed"
wait_for_answer || fail "no answer after a reload"
systemctl stop "$alias_unit" || fail "systemctl stop of the alias failed"
expect "state after stop" "$(systemctl show -p ActiveState --value "$unit")" inactive
expect "answer after stop" "$(get EchoString/abc)" ""
systemctl start "$unit" || fail "systemctl start failed"
wait_for_answer || fail "no answer after a start"

# --- 2. A changed configuration file, shown by dpkg ----------------------------------------
# The administrator's one step; then a later package whose settings file has a new line (this
# package repacked with another version).
sed -i 's/^;*LocalNumber=.*/LocalNumber=4711/' "$settings"
settings_before=$(sha256sum "$settings")
mkdir "$work/next"
dpkg-deb -R "$deb" "$work/next/tree"
printf '\n; A key of a later version.\n;LaterKey=\n' >>"$work/next/tree$settings"
sed -i 's/^Version: .*/&+next/' "$work/next/tree/DEBIAN/control"
(cd "$work/next/tree" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' |
  xargs -0 md5sum >DEBIAN/md5sums)
dpkg-deb -b "$work/next/tree" "$work/next/next.deb" >/dev/null || fail "cannot repack"
pid_before=$(pid)
run_dpkg -i "$work/next/next.deb"
grep -q "Configuration file '$settings'" "$work/dpkg.log" ||
  fail "dpkg did not show the changed configuration file: $(cat "$work/dpkg.log")"
echo "dpkg on a changed settings file:"
grep -A4 "^Configuration file" "$work/dpkg.log"
expect "settings after the upgrade" "$(sha256sum "$settings")" "$settings_before"
grep -q '^;LaterKey=$' "$settings.dpkg-dist" || fail "the package's new settings are not beside"
expect "mode of the new settings" "$(stat -c %a "$settings" 2>&1)" 600
expect "mode of the state folder after the upgrade" "$(stat -c %a "$state" 2>&1)" 700
expect "leading salt after the upgrade" "$(salt LeadingSalt "$secrets")" "$leading"
expect "trailing salt after the upgrade" "$(salt TrailingSalt "$secrets")" "$trailing"
wait_for_answer || fail "no answer after the upgrade"
[ "$(pid)" != "$pid_before" ] || fail "the upgrade did not restart the service"

# --- 3. Removal, purge, and a new installation ---------------------------------------------
run_dpkg -r rostermark-monitor
expect "answer after removal" "$(get EchoString/abc)" ""
expect "state after removal" "$(systemctl show -p ActiveState --value "$unit")" inactive
expect "enabled state after removal" "$(systemctl is-enabled "$unit" 2>/dev/null)" masked
[ -e "$program" ] && fail "the program is still there after removal"
grep -q '^LocalNumber=4711$' "$settings" || fail "the settings went with the removal"
expect "leading salt after removal" "$(salt LeadingSalt "$secrets")" "$leading"
run_dpkg -P rostermark-monitor
expect "left behind by the purge" "$(leftovers)" ""
run_dpkg -i "$deb"
wait_for_answer || fail "no answer after installing again"
[ "$(salt LeadingSalt "$secrets")" != "$leading" ] || fail "the leading salt is the same as last time"
[ "$(salt TrailingSalt "$secrets")" != "$trailing" ] || fail "the trailing salt is the same as last time"
expect "enabled again" "$(systemctl is-enabled "$unit")" enabled
run_dpkg -P rostermark-monitor
expect "left behind by the second purge" "$(leftovers)" ""

# --- 4. An upgrade from the earlier layout -------------------------------------------------
run_dpkg -i "$old_deb"
wait_for_answer || fail "the package of the earlier layout does not answer"
# The administrator's step there, a journal record (a call on a database that does not exist)
# and a lock file such as every backup leaves in backup-runs.
sed -i 's/^LocalNumber=.*/LocalNumber=4711/' "$old/$name.ini"
systemctl restart "$unit"
wait_for_answer || fail "no answer after the restart in the earlier layout"
get DatabaseSize/%2Fnonexistent%2Fnone.fdb >/dev/null
mkdir -p "$old/backup-runs"
: >"$old/backup-runs/0123456789abcdef.lock"
[ -s "$old/$name.journal" ] || fail "the earlier layout wrote no journal record"
journal_before=$(sha256sum <"$old/$name.journal")
old_leading=$(salt LeadingSalt "$old/$name.secrets")
old_clid=$(client_id "$old/$name.secrets")
accepts_salts_of "$old/$name.secrets" || fail "the earlier layout refuses its own salts"

run_dpkg -i "$deb"
grep -q "Configuration file '$settings'" "$work/dpkg.log" ||
  fail "dpkg did not show the settings beside the package's: $(cat "$work/dpkg.log")"
echo "dpkg on the settings moved from $old:"
grep -A4 "^Configuration file" "$work/dpkg.log"
wait_for_answer || fail "no answer after the upgrade from the earlier layout"
expect "active after the upgrade" "$(systemctl is-active "$unit")" active
expect "enabled after the upgrade" "$(systemctl is-enabled "$unit")" enabled
expect "the alias's unit after the upgrade" "$(systemctl show -p Id --value "$alias_unit")" "$unit"
[ -e "$old" ] && fail "$old is still there: $(ls -A "$old")"
grep -q '^LocalNumber=4711$' "$settings" || fail "the administrator's settings were not moved"
grep -q '^JournalRotateKB=' "$settings.dpkg-dist" || fail "no new settings file beside"
expect "leading salt moved" "$(salt LeadingSalt "$secrets")" "$old_leading"
expect "secrets mode after the move" "$(stat -c %a "$secrets" 2>&1)" 600
expect "journal moved" "$(sha256sum <"$state/$name.journal" 2>&1)" "$journal_before"
[ -e "$state/backup-runs/0123456789abcdef.lock" ] || fail "the backup records were not moved"
accepts_salts_of "$secrets" || fail "a client ID from the moved salts is refused"
# The very client ID issued before the upgrade (its SID's time still in the window).
case "$(get_patiently "Authorize/$old_clid")" in
  *'"Client ID valid"'*) ;;
  *) fail "the client ID made before the upgrade is refused after it" ;;
esac
case "$(curl -sS --max-time 5 http://127.0.0.1:8080/status.json)" in
  *nonexistent*) ;;
  *) fail "the moved journal's record is not on the status page" ;;
esac
run_dpkg -P rostermark-monitor
expect "left behind by the purge after the upgrade" "$(leftovers)" ""

[ "$failed" = 0 ] && echo "deb-install-check: all checks passed"
exit "$failed"
