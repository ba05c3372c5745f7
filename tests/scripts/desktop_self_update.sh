#!/usr/bin/env bash
# Self-update on the real desktop, under a real display (Xvfb in CI), against the service double,
# which stands in for the update host as well. The newer build is this one with a newer version
# stamped into a copy, signed with the tests' own key, which only the build against the double
# trusts. Its package is refused when its bytes were changed on the way, and when its signature
# names an older version than the one offered or another platform (before anything is
# downloaded); signed as offered,
# it is downloaded, checked and put in place of the program, and the application starts again at
# the new version, which then finds itself current.
set -euo pipefail
test_name=desktop_self_update
needs=(keyring double)
if ! python3 -c 'import cryptography' 2>/dev/null; then
  echo "$test_name: no Python cryptography, skipped"
  exit 0
fi
# shellcheck source=support/desktop.sh
source "$(dirname "$0")/support/desktop.sh"
# The installed application is a copy: an update replaces it.
mkdir -p "$work/install" "$work/ota"
build_app="$MERVALO_BUILD_DIR/tests/mervalo-on-double"
app="$work/install/mervalo-on-double"
cp "$build_app" "$app"
# shellcheck source=support/on_double.sh
source "$support/on_double.sh"
start_double --ota-dir "$work/ota"

running=$(sed -n 's/^project(mervalo VERSION \([0-9.]*\).*/\1/p' "$MERVALO_SOURCE_DIR/CMakeLists.txt")
[[ $running =~ ^[0-8]\. ]] || fail "cannot stamp a newer version beside $running"
newer="9${running#?}"
older=0.0.1

# The newer build: the version text is the same length, so the program stays intact around it.
next="$work/next"
python3 - "$app" "$next" "$running" "$newer" <<'PY' || fail "the newer build could not be made"
import sys
source, target, old, new = sys.argv[1:]
program = open(source, "rb").read()
stamp = lambda version: b"\0" + version.encode() + b"\0"
if stamp(old) not in program:
    sys.exit(f"the version {old} is not in the program")
open(target, "wb").write(program.replace(stamp(old), stamp(new)))
PY
size=$(stat -c %s "$next")

offer() { # package file, signed version, [signed platform]: the manifest offers the newer version with that package
  ln -sf "$1" "$work/ota/mervalo-next"
  local signature
  signature=$(python3 "$support/sign_update.py" "$next" "$2" "${3:-linux-$(uname -m)}")
  printf '{"version":"%s","notes":"","pub_date":"2026-12-16T09:00:00Z","platforms":{"linux-%s":{"url":"%s/ota/mervalo-next","signature":"%s"}}}' \
    "$newer" "$(uname -m)" "$double_url" "$signature" >"$work/ota/latest.json"
}
package_downloads() {
  double_requests | python3 -c 'import json, sys; print(sum(r["path"] == "/ota/mervalo-next" for r in json.load(sys.stdin)["requests"]))'
}
# The updater's events are the core's, on the application's output of the current run.
in_output() { grep -m1 -- "$1" "$work/app.log" 2>/dev/null; }
expect_unchanged() { # what was refused
  cmp -s "$app" "$build_app" || fail "$1 replaced the application"
  kill -0 "$app_pid" 2>/dev/null || fail "the application ended after $1"
}

# Changed on the way: the signature is the newer build's, the bytes served are not.
cp "$next" "$work/tampered"
python3 -c '
import sys
with open(sys.argv[1], "r+b") as package:
    package.seek(int(sys.argv[2]))
    byte = package.read(1)[0]
    package.seek(-1, 1)
    package.write(bytes([byte ^ 0xFF]))' "$work/tampered" $((size / 2))
offer "$work/tampered" "$newer"
start_signed_in
wait_for in_output "update_download_started version=$newer bytes=$size" >/dev/null || fail "the offered update was not downloaded"
wait_for in_output "update signature mismatch: the package does not match its signature" >/dev/null ||
  fail "a package changed on the way was not refused"
expect_unchanged "a package changed on the way"
stop_app
echo "desktop_self_update: a package changed on the way is refused after its download"

# The manifest is not signed: a signature naming another version or platform than the one offered
# refuses the package before it is fetched.
refused_before_download() { # what, the refusal's text, then the signed version and platform
  local what=$1 refusal=$2
  shift 2
  offer "$next" "$@"
  control DELETE /requests >/dev/null
  start_app
  wait_for in_output "$refusal" >/dev/null || fail "$what was not refused"
  [ "$(package_downloads)" = 0 ] || fail "$what was downloaded"
  expect_unchanged "$what"
  stop_app
  echo "desktop_self_update: $what is refused before its download"
}
refused_before_download "a package signed as an older version" "the package is signed as version $older, not the offered $newer" "$older"
refused_before_download "a package signed for another platform" \
  "the package is signed for platform linux-mips64, not this linux-$(uname -m)" "$newer" linux-mips64

# Signed as offered: downloaded, checked, installed, and the application starts again as $newer.
offer "$next" "$newer"
start_app
wait_for in_output "update_downloaded version=$newer bytes=$size" >/dev/null || fail "the signed update was not downloaded and checked"
wait_for in_output "update_installed version=$newer" >/dev/null || fail "the signed update was not installed"
cmp -s "$app" "$next" || fail "the installed program is not the newer build"
wait_for in_output "update_not_newer offered=$newer current=$newer" >/dev/null || fail "the application did not start again at $newer"
wait_for xdotool search --onlyvisible --pid "$app_pid" --name '^Mervalo$' >/dev/null || fail "the restarted application shows no window"
stop_app
echo "desktop_self_update: the signed update was installed and the application started again at $newer"
