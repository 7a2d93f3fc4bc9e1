#!/bin/sh
# The Debian package, built and installed for real: builds it with "cpack -G DEB" from the build
# folder; runs lintian on it (every error, warning and info tag fails the test: each is fixed or
# overridden with its reason in packaging/debian/lintian-overrides); checks its control fields,
# the places and modes of its files, its configuration file and that "man -l" renders its manual
# page with every settings key in it. Builds the package of the earlier layout (everything in
# /opt/rostermark) from the commit $RM_OLD_LAYOUT_COMMIT (default a8b6afd, the last with that
# layout) with its own sources, kept under SOURCE_DIR/.cache for later runs and other build
# folders (the sanitizer build's run takes it from there). Then boots a throw-away
# container of this machine with an overlay root (tests/fixtures/systemd-container.sh --overlay)
# and runs deb-install-check.sh there with both packages. Prints lintian's output, the time from
# installation to the first answer and the whole test's time. Exits with the container's
# status, or 77 (skipped) where a tool is missing or no container can be booted.
#
# Usage: deb-package-test.sh SOURCE_DIR BUILD_DIR [hardened|unhardened]
# lintian judges only a hardened build (as packagers build it: optimised, no sanitizers); an
# unhardened one (a debug or sanitizer build) is packed, installed and checked all the same.
set -eu
source_dir=${1:?usage: deb-package-test.sh SOURCE_DIR BUILD_DIR}
build_dir=${2:?usage: deb-package-test.sh SOURCE_DIR BUILD_DIR}
hardening=${3:-hardened}
started=$(date +%s)

for tool in cpack dpkg-deb dpkg-shlibdeps lintian man git flock; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "deb-package-test: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 77
  fi
done

. "$source_dir/tests/support/checks.sh"
out=$build_dir/package-test
build_deb "$build_dir" "$out" || exit 1

# lintian as Debian's archive runs it, info tags shown; overridden tags are not reported.
if [ "$hardening" = hardened ]; then
  lintian --info --display-info "$deb" >"$out/lintian.txt" 2>"$out/lintian.err" || true
  echo "lintian: $(grep -c '^[EWI]: ' "$out/lintian.txt") tags"
  cat "$out/lintian.txt"
  grep -q '^[EWI]: ' "$out/lintian.txt" && fail "lintian reports the tags above"
  grep -v 'running with root privileges' "$out/lintian.err" >&2 || true
else
  # Its hardening tags and the overrides' places in the program hold for a hardened build only.
  echo "lintian: not run on an unhardened build"
fi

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

# Mode, owner and path of the files that matter (dpkg-deb -c: mode owner/group size date time
# path): the program, its pages and data in /usr, the settings in /etc (0644 here: the postinst's
# stat override makes it 0600), an empty state folder (made 0700 by the postinst), the unit, the
# manual and the documents.
contents=$(dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }')
for wanted in \
  "-rwxr-xr-x root/root ./usr/sbin/RostermarkMonitorService" \
  "-rw-r--r-- root/root ./usr/share/rostermark-monitor/templates/Status.html" \
  "-rw-r--r-- root/root ./usr/share/rostermark-monitor/js/status.js" \
  "-rw-r--r-- root/root ./usr/share/rostermark-monitor/RostermarkMonitorService.secrets.example" \
  "-rw-r--r-- root/root ./etc/rostermark-monitor/RostermarkMonitorService.ini" \
  "drwxr-xr-x root/root ./var/lib/rostermark-monitor/" \
  "-rw-r--r-- root/root ./lib/systemd/system/svcRostermarkMonitor.service" \
  "-rw-r--r-- root/root ./usr/share/man/man8/RostermarkMonitorService.8.gz" \
  "-rw-r--r-- root/root ./usr/share/doc/rostermark-monitor/copyright" \
  "-rw-r--r-- root/root ./usr/share/doc/rostermark-monitor/changelog.gz" \
  "-rw-r--r-- root/root ./usr/share/doc/rostermark-monitor/README.md.gz" \
  "-rw-r--r-- root/root ./usr/share/doc/rostermark-monitor/RostermarkMonitorService.rules.yml"; do
  printf '%s\n' "$contents" | grep -qxF -- "$wanted" || fail "not in the package: $wanted"
done
# Nothing in /opt; no secrets shipped (they are made on the machine); no client script (it comes
# from memory); nothing dated before 2000.
unwanted=$(printf '%s\n' "$contents" | grep -E ' \./opt/|\.secrets$|serverfunctions\.js$' || true)
[ -z "$unwanted" ] || fail "in the package: $unwanted"
ancient=$(dpkg-deb -c "$deb" | awk '$4 < "2000" { print }')
[ -z "$ancient" ] || fail "ancient files in the package: $ancient"
# The settings are a configuration file.
mkdir "$out/control" "$out/tree"
dpkg-deb -e "$deb" "$out/control"
[ "$(cat "$out/control/conffiles")" = /etc/rostermark-monitor/RostermarkMonitorService.ini ] ||
  fail "conffiles: $(cat "$out/control/conffiles")"

# The manual page renders, and documents every key of the shipped settings file and every
# switch of the program's usage.
dpkg-deb -x "$deb" "$out/tree"
if ! MANWIDTH=100 man -l "$out/tree/usr/share/man/man8/RostermarkMonitorService.8.gz" \
  >"$out/man.txt" 2>"$out/man.err" || [ -s "$out/man.err" ]; then
  cat "$out/man.err" >&2
  fail "man -l cannot render the manual page"
fi
keys=$(sed -n 's/^;\{0,1\}\([A-Za-z]*\)=.*/\1/p' "$out/tree/etc/rostermark-monitor/RostermarkMonitorService.ini")
[ "$(printf '%s\n' "$keys" | wc -l)" -ge 20 ] || fail "too few keys in the shipped settings: $keys"
for key in $keys; do
  grep -q "^       $key\(=.*\)\{0,1\}\$" "$out/man.txt" ||
    fail "the manual page does not document $key"
done
switches=$("$out/tree/usr/sbin/RostermarkMonitorService" --help | sed -n 's/^  \([-/][^ ]*\).*/\1/p')
for switch in $switches; do
  grep -qF -- "$switch" "$out/man.txt" || fail "the manual page does not name the switch $switch"
done

# The package of the earlier layout, built from that commit's own sources: configured without
# tests, built and packed by its own cpack, and kept for the next run of any build folder. One
# run builds it while another waits for it.
old_commit=${RM_OLD_LAYOUT_COMMIT:-a8b6afd}
old_dir=$source_dir/.cache/old-layout-package/$(git -C "$source_dir" rev-parse --short=12 "$old_commit")
mkdir -p "$old_dir"
exec 9>"$old_dir.lock"
flock 9
old_deb=$(ls "$old_dir"/rostermark-monitor_*.deb 2>/dev/null || true)
if [ -z "$old_deb" ]; then
  old_started=$(date +%s)
  rm -rf "$old_dir"
  mkdir -p "$old_dir/source"
  git -C "$source_dir" archive "$old_commit" | tar -x -C "$old_dir/source"
  if ! (cmake -S "$old_dir/source" -B "$old_dir/build" -DCMAKE_BUILD_TYPE=Release \
    -DRM_TESTS=OFF -DRM_BENCH=OFF && cd "$old_dir/build" &&
    cmake --build . -j2 && cpack -G DEB -B "$old_dir") >"$old_dir/build.log" 2>&1; then
    tail -50 "$old_dir/build.log" >&2
    echo "deb-package-test: the package of $old_commit could not be built" >&2
    exit 1
  fi
  rm -rf "$old_dir/source" "$old_dir/build" "$old_dir/_CPack_Packages"
  old_deb=$(ls "$old_dir"/rostermark-monitor_*.deb)
  echo "package of the earlier layout built from $old_commit in $(($(date +%s) - old_started)) s"
fi
exec 9>&-
echo "package of the earlier layout: $old_deb"
[ "$failed" = 0 ] || exit 1

status=0
sh "$source_dir/tests/fixtures/systemd-container.sh" --overlay "$source_dir" "$build_dir" \
  sh "$source_dir/tests/packaging/deb-install-check.sh" "$deb" "$old_deb" || status=$?
echo "deb-package-test: $(($(date +%s) - started)) s in all"
exit "$status"
