#!/bin/sh
# Runs as root inside a throw-away container with systemd and an overlay root
# (deb-package-test.sh boots it): installs the package with dpkg, prints the time from the start
# of "dpkg -i" to the service's first HTTP answer, and checks the installed service (enabled,
# active, sandboxed as its unit says yet writing beside itself, secrets 0600 with fresh salts
# that the service accepts, a reload and a clean stop), an upgrade that keeps settings and
# secrets, a removal that stops and disables it and keeps them, a purge that deletes them, and
# fresh salts on the next installation. Exits 0 iff every check passed.
#
# Usage: deb-install-check.sh PACKAGE.deb
set -u
deb=${1:?usage: deb-install-check.sh PACKAGE.deb}
unit=svcRostermarkMonitor.service
dir=/opt/rostermark
settings=$dir/RostermarkMonitorService.ini
secrets=$dir/RostermarkMonitorService.secrets
rest=http://127.0.0.1:8080/datasnap/rest/TServerMonitor

failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}
expect() {  # expect WHAT ACTUAL WANTED
  [ "$2" = "$3" ] || fail "$1: got '$2', wanted '$3'"
}
# The answer of GET <path>, or nothing when nothing answers.
get() { curl -sS --max-time 5 "$rest/$1" 2>/dev/null; }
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
salt() { sed -n "s/^$1=//p" "$secrets"; }
install_package() {
  dpkg -i "$deb" >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log >&2; fail "dpkg -i failed"; }
}

# This container's /usr is the host's, where a build image may forbid starting services during
# package installation (policy-rc.d exiting 101); a real machine has no such rule.
rm -f /usr/sbin/policy-rc.d

# First installation, timed until the first answer.
start=$(date +%s%N)
install_package
if wait_for_answer; then
  echo "install-to-answer: $((($(date +%s%N) - start) / 1000000)) ms (dpkg -i start to the first HTTP answer)"
else
  fail "no answer on port 8080 within 30 s of the installation"
  systemctl status --no-pager "$unit" >&2
  journalctl --no-pager -u "$unit" >&2
fi
expect "enabled" "$(systemctl is-enabled "$unit")" enabled
expect "active" "$(systemctl is-active "$unit")" active
expect "status" "$(systemctl show -p StatusText --value "$unit")" "running, listening on port 8080"
expect "settings mode and owner" "$(stat -c '%a %U' "$settings")" "600 root"
expect "secrets mode and owner" "$(stat -c '%a %U' "$secrets")" "600 root"
leading=$(salt LeadingSalt)
trailing=$(salt TrailingSalt)
expect "leading salt length" "${#leading}" 32
expect "trailing salt length" "${#trailing}" 31
# The service read the salts: it issues a SID, and a client ID made from them is valid.
sid=$(get SID | sed -n 's/.*"FSID":"\([0-9a-f]\{64\}\)".*/\1/p')
clid=$(printf '%s%s%s' "$leading" "$sid" "$trailing" | iconv -f ASCII -t UTF-16LE | sha256sum |
  cut -d' ' -f1)
case "$(get "Authorize/$clid")" in
  *'"Client ID valid"'*) ;;
  *) fail "a client ID from the installed salts is refused: $(get "Authorize/$clid")" ;;
esac
# ProtectSystem=full leaves /opt writable: the client script is written beside the program.
case "$(curl -sS --max-time 5 http://127.0.0.1:8080/js/serverfunctions.js)" in
  *EchoString*) ;;
  *) fail "the client script was not written" ;;
esac
# The sandbox as the service sees the files (through its /proc/PID/root): /tmp its own, /etc
# and /usr read-only.
pid=$(systemctl show -p MainPID --value "$unit")
if [ "${pid:-0}" -gt 0 ]; then
  touch /tmp/rm-host-only
  [ -e "/proc/$pid/root/tmp/rm-host-only" ] && fail "the service sees this /tmp"
  for tree in etc usr; do
    touch "/proc/$pid/root/$tree/rm-probe" 2>/dev/null && fail "the service can write /$tree"
  done
else
  fail "no main process"
fi

# A reload: the service listens again and keeps answering.
systemctl reload "$unit" || fail "systemctl reload failed"
wait_for_answer || fail "no answer after a reload"

# A clean stop, and a start again.
systemctl stop "$unit" || fail "systemctl stop failed"
expect "state after stop" "$(systemctl show -p ActiveState --value "$unit")" inactive
expect "answer after stop" "$(get EchoString/abc)" ""
systemctl start "$unit" || fail "systemctl start failed"
wait_for_answer || fail "no answer after a start"

# An upgrade (the same package again) keeps the administrator's settings and the secrets, and
# restarts the service.
printf '\n; kept across upgrades\n' >>"$settings"
settings_before=$(sha256sum "$settings")
pid_before=$(systemctl show -p MainPID --value "$unit")
install_package
wait_for_answer || fail "no answer after the upgrade"
expect "settings after upgrade" "$(sha256sum "$settings")" "$settings_before"
expect "leading salt after upgrade" "$(salt LeadingSalt)" "$leading"
expect "trailing salt after upgrade" "$(salt TrailingSalt)" "$trailing"
[ "$(systemctl show -p MainPID --value "$unit")" != "$pid_before" ] ||
  fail "the upgrade did not restart the service"

# Removal: stopped, no longer enabled, settings and secrets kept, the program gone.
dpkg -r rostermark-monitor >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log >&2; fail "dpkg -r failed"; }
expect "answer after removal" "$(get EchoString/abc)" ""
expect "state after removal" "$(systemctl show -p ActiveState --value "$unit")" inactive
expect "enabled state after removal" "$(systemctl is-enabled "$unit" 2>/dev/null)" masked
[ -e "$dir/RostermarkMonitorService" ] && fail "the program is still there after removal"
[ -f "$settings" ] || fail "the settings went with the removal"
expect "leading salt after removal" "$(salt LeadingSalt)" "$leading"

# Purge: settings, secrets and the folder are gone.
dpkg -P rostermark-monitor >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log >&2; fail "dpkg -P failed"; }
[ -e "$settings" ] && fail "the settings survived the purge"
[ -e "$secrets" ] && fail "the secrets survived the purge"
[ -e "$dir" ] && fail "$dir survived the purge: $(ls -A "$dir")"

# The next installation makes new salts.
install_package
wait_for_answer || fail "no answer after installing again"
[ "$(salt LeadingSalt)" != "$leading" ] || fail "the leading salt is the same as last time"
[ "$(salt TrailingSalt)" != "$trailing" ] || fail "the trailing salt is the same as last time"
expect "enabled again" "$(systemctl is-enabled "$unit")" enabled

[ "$failed" = 0 ] && echo "deb-install-check: all checks passed"
exit "$failed"
