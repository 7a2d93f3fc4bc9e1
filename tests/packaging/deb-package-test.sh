#!/bin/sh
# The Debian package, built and installed for real: builds it with "cpack -G DEB" from the build
# folder, checks its control fields and file modes, then boots a throw-away container of this
# machine with an overlay root (tests/fixtures/systemd-container.sh --overlay) and runs
# deb-install-check.sh there with the package. Exits with that script's status, or 77 (skipped)
# where cpack or dpkg-deb is missing or no container can be booted.
#
# Usage: deb-package-test.sh SOURCE_DIR BUILD_DIR
set -eu
source_dir=${1:?usage: deb-package-test.sh SOURCE_DIR BUILD_DIR}
build_dir=${2:?usage: deb-package-test.sh SOURCE_DIR BUILD_DIR}

for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "deb-package-test: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 77
  fi
done

out=$build_dir/package-test
rm -rf "$out"
mkdir -p "$out"
# cpack brings the build up to date first; the stock-host test does too, from the same folder.
if ! (cd "$build_dir" && flock cpack.lock cpack -G DEB -B "$out") >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log" >&2
  exit 1
fi
deb=$(ls "$out"/rostermark-monitor_*.deb)
echo "package: $deb ($(stat -c %s "$deb") bytes)"

failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}
# Dependencies come from the program's libraries; Firebird is recommended, not required.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libmicrohttpd12 libsystemd0 libzip4 libcurl4 libssl3 procps; do
  case ", $depends," in
    *", $library "* | *", $library,"*) ;;
    *) fail "Depends names no $library: $depends" ;;
  esac
done
recommends=$(dpkg-deb -f "$deb" Recommends)
[ "$recommends" = "firebird3.0-server, firebird3.0-utils" ] || fail "Recommends: $recommends"
# Mode, owner and path of the files that matter (dpkg-deb -c: mode owner/group size date time path).
contents=$(dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }')
for wanted in \
  "-rwxr-xr-x root/root ./opt/rostermark/RostermarkMonitorService" \
  "-rw------- root/root ./opt/rostermark/RostermarkMonitorService.ini.example" \
  "-rw------- root/root ./opt/rostermark/RostermarkMonitorService.secrets.example" \
  "-rw-r--r-- root/root ./opt/rostermark/RostermarkMonitorService.rules.yml" \
  "-rw-r--r-- root/root ./opt/rostermark/templates/Status.html" \
  "-rw-r--r-- root/root ./lib/systemd/system/svcRostermarkMonitor.service"; do
  printf '%s\n' "$contents" | grep -qxF -- "$wanted" || fail "not in the package: $wanted"
done
# The settings and secrets themselves are made on the machine, never shipped.
if printf '%s\n' "$contents" | grep -Eq 'RostermarkMonitorService\.(ini|secrets)$'; then
  fail "the package ships a settings or secrets file"
fi
[ "$failed" = 0 ] || exit 1

exec sh "$source_dir/tests/fixtures/systemd-container.sh" --overlay "$source_dir" "$build_dir" \
  sh "$source_dir/tests/packaging/deb-install-check.sh" "$deb"
