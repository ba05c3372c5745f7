#!/usr/bin/env bash
# The desktop application as users start it, under a real display (Xvfb in CI): the start-up
# failure dialog with a key store that cannot answer, and its Retry and Close.
set -euo pipefail
app="$MERVALO_BUILD_DIR/src/shell/mervalo"
if [ -z "${DISPLAY:-}" ]; then
  echo "desktop_app: no display, skipped"
  exit 0
fi
work=$(mktemp -d /tmp/mervalo-desktop-XXXXXX)
artifacts="${MERVALO_TEST_ARTIFACTS:-$work}"
mkdir -p "$artifacts"
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "desktop_app: $*" >&2
  [ -f "$work/app.log" ] && sed 's/^/  app: /' "$work/app.log" >&2
  exit 1
}

# Retries the command every 0.1 s for up to 30 s; prints its output once it succeeds.
wait_for() {
  local output
  for _ in $(seq 300); do
    if output=$("$@" 2>/dev/null) && [ -n "$output" ]; then
      echo "$output"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

screenshot() {
  xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$artifacts/$1.png"
}

count_lines() { grep -c "$1" "$2" || true; }

# No session bus: the key store cannot be reached, so the audio key cannot be had. The system
# libraries' caches that live until exit are no leaks of ours (test_shell checks the shell's).
start_app() {
  env NO_AT_BRIDGE=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" HOME="$work/home" \
    MERVALO_DATA_DIR="$work/data" "$app" "$@" >"$work/app.log" 2>&1 &
  app_pid=$!
}

dialog_title='^מרוולו לא הצליחה להיפתח$'
start_app
dialog=$(wait_for xdotool search --onlyvisible --name "$dialog_title" | head -1) || fail "no start-up dialog"
screenshot startup-dialog
[ "$(count_lines startup_failed "$work/app.log")" -eq 1 ] || fail "the failure is logged once per attempt"

# Retry (the default button) asks the key store again, and the dialog returns.
xdotool windowfocus --sync "$dialog" key Return
wait_for bash -c "[ \$(grep -c startup_failed '$work/app.log') -ge 2 ] && echo again" >/dev/null || fail "Retry did not ask again"
dialog=$(wait_for xdotool search --onlyvisible --name "$dialog_title" | head -1) || fail "no dialog after Retry"

# Closing the dialog closes the application with code 1, before anything is written to its log.
xdotool windowfocus --sync "$dialog" key Escape
status=0
wait "$app_pid" || status=$?
app_pid=
[ "$status" -eq 1 ] || fail "Close exited with $status instead of 1"
[ -z "$(ls -A "$work/data/logs")" ] || fail "the log file was written before the key was had"
echo "desktop_app: start-up dialog Retry and Close passed"
