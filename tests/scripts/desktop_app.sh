#!/usr/bin/env bash
# The desktop application as users start it, under a real display (Xvfb in CI): the start-up
# failure dialog with a key store that cannot answer, and its Retry and Close; then, with the
# private test keyring, a start with a fresh data folder that shows the built-in page.
set -euo pipefail
app="$MERVALO_BUILD_DIR/src/shell/mervalo"
test_name=desktop_app
# shellcheck source=support/desktop.sh
source "$(dirname "$0")/support/desktop.sh"
artifacts="${MERVALO_TEST_ARTIFACTS:-$work}"
mkdir -p "$artifacts"

# The whole display as a PPM file. A window another test closes meanwhile can make one capture
# fail, so a few are tried.
capture_screen() {
  for _ in 1 2 3 4 5; do
    xwd -root -silent 2>/dev/null | xwdtopnm 2>/dev/null >"$1" && return 0
    sleep 0.2
  done
  return 1
}

screenshot() {
  capture_screen "$work/shot.ppm" && pnmtopng <"$work/shot.ppm" >"$artifacts/$1.png"
}

count_lines() { grep -c "$1" "$2" || true; }

# Starts the application on the session bus given; the system libraries' caches that live until
# exit are no leaks of ours (test_shell checks the shell's).
start_app() {
  local bus=$1 data=$2
  shift 2
  env NO_AT_BRIDGE=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" DBUS_SESSION_BUS_ADDRESS="$bus" HOME="$work/home" \
    MERVALO_DATA_DIR="$data" "$app" "$@" >"$work/app.log" 2>&1 &
  app_pid=$!
}

# Whether the window's part of a screenshot (a PPM file) shows more than a blank fill.
shows_content() {
  python3 - "$1" "$2" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
fields, pos = [], 0
while len(fields) < 4:
    while data[pos:pos + 1].isspace(): pos += 1
    end = pos
    while not data[end:end + 1].isspace(): end += 1
    fields.append(data[pos:end]); pos = end
width, height = int(fields[1]), int(fields[2])
pixels = data[pos + 1:]
x, y, w, h = (int(v) for v in sys.argv[2].split(','))
colours = {}
for row in range(max(y, 0), min(y + h, height), 3):
    for col in range(max(x, 0), min(x + w, width), 3):
        i = (row * width + col) * 3
        colours[pixels[i:i + 3]] = colours.get(pixels[i:i + 3], 0) + 1
total = sum(colours.values())
dominant = max(colours.values()) if colours else 0
# A page draws text and shapes: several colours, none of which fills nearly everything.
sys.exit(0 if len(colours) >= 8 and dominant < total * 0.995 else 1)
PY
}

dialog_title='^מרוולו לא הצליחה להיפתח$'
# No session bus: the key store cannot be reached, so the audio key cannot be had.
start_app "unix:path=$work/no-bus" "$work/data"
dialog=$(wait_for xdotool search --onlyvisible --pid "$app_pid" --name "$dialog_title" | head -1) || fail "no start-up dialog"
screenshot startup-dialog
[ "$(count_lines startup_failed "$work/app.log")" -eq 1 ] || fail "the failure is logged once per attempt"

# Retry (the default button) asks the key store again, and the dialog returns.
xdotool windowfocus --sync "$dialog" key Return
wait_for bash -c "[ \$(grep -c startup_failed '$work/app.log') -ge 2 ] && echo again" >/dev/null || fail "Retry did not ask again"
dialog=$(wait_for xdotool search --onlyvisible --pid "$app_pid" --name "$dialog_title" | head -1) || fail "no dialog after Retry"

# Closing the dialog closes the application with code 1, before anything is written to its log.
xdotool windowfocus --sync "$dialog" key Escape
status=0
wait "$app_pid" || status=$?
app_pid=
[ "$status" -eq 1 ] || fail "Close exited with $status instead of 1"
[ -z "$(ls -A "$work/data/logs")" ] || fail "the log file was written before the key was had"
echo "desktop_app: start-up dialog Retry and Close passed"

if [ "${MERVALO_TEST_KEYRING:-}" != 1 ]; then
  echo "desktop_app: no test keyring, the start with a fresh data folder is skipped"
  exit 0
fi

# A fresh data folder with the keyring at hand: the main window opens on the built-in page. The
# deep link's sign-in code must not reach the log file.
fresh="$work/fresh"
start_app "$DBUS_SESSION_BUS_ADDRESS" "$fresh" "mervalo://auth/callback?code=sign-in-secret&state=s"
main=$(wait_for xdotool search --onlyvisible --pid "$app_pid" --name '^Mervalo$' | head -1) || fail "the main window did not show"
eval "$(xdotool getwindowgeometry --shell "$main")"
for attempt in $(seq 60); do
  capture_screen "$work/screen.ppm" || fail "the display could not be captured"
  shows_content "$work/screen.ppm" "$X,$Y,$WIDTH,$HEIGHT" && break
  [ "$attempt" -lt 60 ] || { pnmtopng <"$work/screen.ppm" >"$artifacts/main-window-blank.png"; fail "the main window stayed blank"; }
  sleep 0.5
done
pnmtopng <"$work/screen.ppm" >"$artifacts/main-window.png"

for made in recordings logs mervalo.sqlite audio.key; do
  [ -e "$fresh/$made" ] || fail "the fresh data folder lacks $made"
done
log_file=$(ls "$fresh"/logs/mervalo-*.log)
grep -q 'process_start pid=[0-9]* argv_count=2 argv=\[.*code=\[redacted\]' "$log_file" || fail "no redacted process_start line"
! grep -q sign-in-secret "$log_file" || fail "the sign-in code reached the log file"
# A critical from GLib, GTK or WebKit is a call the library refused: a fault of ours.
! grep -m1 CRITICAL "$work/app.log" || fail "the toolkit refused a call at start"

# Asked to end, the application leaves its event loop and exits cleanly.
kill -TERM "$app_pid"
status=0
wait "$app_pid" || status=$?
app_pid=
[ "$status" -eq 0 ] || fail "a terminated application exited with $status"
echo "desktop_app: fresh start with the built-in page passed"
