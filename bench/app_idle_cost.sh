#!/usr/bin/env bash
# The whole application at rest (bench_app_idle_cost): the build's application on the service
# double, signed in as a user does (tests/scripts/support), left alone on its home screen, beside a
# bare WebKitGTK window on an X server of its own. Runs on the private services of the tests.
#   bench/app_idle_cost.sh [build folder]     (MERVALO_BENCH_SECONDS shortens the two minutes)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
[ -x "$build/tests/mervalo-on-double" ] && [ -x "$build/bench/bench_app_idle_cost" ] || { echo "build $build first"; exit 1; }
MERVALO_TEST_DOUBLE_PORT=$(sed -n 's/^MERVALO_TEST_DOUBLE_PORT:STRING=//p' "$build/CMakeCache.txt")
export MERVALO_BUILD_DIR=$build MERVALO_SOURCE_DIR=$PWD MERVALO_TEST_DOUBLE_PORT
# The sign-in and the clean-home check read the page through the page probe.
export MERVALO_PAGE_PROBE=${MERVALO_PAGE_PROBE:-$build/tests/libmervalo_page_probe.so}

# shellcheck source=../scripts/test-services.sh
source scripts/test-services.sh
test_name=app_idle_cost
# shellcheck source=../tests/scripts/support/desktop.sh
source tests/scripts/support/desktop.sh
trap 'cleanup; stop_test_services' EXIT
# shellcheck source=../tests/scripts/support/on_double.sh
source tests/scripts/support/on_double.sh

# The reference's own X server, so that each server's time is one program's.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/reference-display" 2>/dev/null &
reference_x=$!
helper_pids+=($reference_x)
for _ in $(seq 100); do [ -s "$work/reference-display" ] && break; sleep 0.1; done
reference_display=":$(tr -d '[:space:]' <"$work/reference-display")"

start_on_double
# The home screen loads its lists and the page settles before the measure.
sleep 20

# A figure means something only for the clean home screen: no other window of the application
# shown (the detection window, the widget) and no dialog on the page. Asked once, not waited for.
page_dialog() {
  python3 - "$work/$app_pid.sock" "$main" <<'PY'
import socket, sys
with socket.socket(socket.AF_UNIX) as probe:
    probe.settimeout(10)
    probe.connect(sys.argv[1])
    probe.sendall(f"{sys.argv[2]}\tdialog\t\n".encode())
    answer = probe.makefile().readline().strip()
print("" if answer == "none" else answer)
PY
}
home_is_clean() { # moment
  local window dialog
  if window=$(other_window); then
    fail "$1: the window \"$(xdotool getwindowname "$window")\" is open on the home screen; no figure"
  fi
  dialog=$(page_dialog) || fail "$1: the page probe did not answer"
  [ -z "$dialog" ] || fail "$1: a dialog is open on the home screen ($dialog); no figure"
}

# At rest the page asks the service nothing (its live feed is a socket): any request during the
# measure is work the figure includes, named so that a busier run can be told apart.
last_request() { double_requests | python3 -c 'import json, sys; print(max((r["seq"] for r in json.load(sys.stdin)["requests"]), default=0))'; }

home_is_clean "before the measure"
requests_before=$(last_request)
MERVALO_BENCH_APP_PID=$app_pid MERVALO_BENCH_X_SERVER_PID=$display_pid MERVALO_BENCH_REFERENCE_DISPLAY=$reference_display \
  MERVALO_BENCH_REFERENCE_X_SERVER_PID=$reference_x "$build/bench/bench_app_idle_cost" | tee "$work/figures"
home_is_clean "after the measure"
control GET "/requests?since=$requests_before" | python3 -c '
import json, sys
made = json.load(sys.stdin)["requests"]
print(f"requests to the service during the measure: {len(made)}", *sorted({r["method"] + " " + r["path"] for r in made}), sep="\n  ")
'
