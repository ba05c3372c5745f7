#!/usr/bin/env bash
# Recording from the interface on the real desktop (Xvfb, the real shell and core, PulseAudio null
# sinks, the service double): a Zoom in-meeting process makes the detection prompt appear and
# "record" starts a recording whose meeting is registered with the service; the widget appears and
# counts, and pauses, resumes and stops the recording. Then the tray menu's start opens the
# new-recording dialog in the main window, which starts a recording, and the tray's stop ends it.
# Screenshots of the windows are kept in $MERVALO_SCREENSHOT_DIR (ui/test-screenshots by default).
set -euo pipefail
if [ -z "${DISPLAY:-}" ] || [ "${MERVALO_TEST_KEYRING:-}" != 1 ] || [ "${MERVALO_TEST_PULSE:-}" != 1 ] || [ ! -x "$MERVALO_BUILD_DIR/tests/mervalo-on-double" ]; then
  echo "desktop_recording: no display, test keyring, audio server or build against the service double, skipped"
  exit 0
fi
test_name=desktop_recording
support="$(dirname "$0")/support"
# shellcheck source=support/desktop.sh
source "$support/desktop.sh"
# shellcheck source=support/on_double.sh
source "$support/on_double.sh"
shots=${MERVALO_SCREENSHOT_DIR:-$MERVALO_SOURCE_DIR/ui/test-screenshots}
mkdir -p "$shots"

screenshot() { # window, name
  xwd -silent -id "$1" >"$work/shot.xwd" && python3 "$support/xwd_to_png.py" "$work/shot.xwd" "$shots/desktop-$2.png"
}

# The widget is the application's visible window that is not the main one.
widget_window() {
  local window
  for window in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
    [ "$window" != "$main" ] && [ "$(xdotool getwindowname "$window")" != Mervalo ] && echo "$window" && return 0
  done
  return 1
}
widget_gone() { widget_window >/dev/null && return 1; echo gone; }

# The recorder's moves between states, as the core's console log has them.
state_changes() { grep -c "recording_state from=$1 to=$2" "$work/app.log" 2>/dev/null || true; }
wait_for_change() { # from, to, how many times by now
  local count
  for _ in $(seq 600); do
    count=$(state_changes "$1" "$2")
    [ "${count:-0}" -ge "$3" ] && return 0
    sleep 0.1
  done
  fail "the recorder never went from $1 to $2 (time $3)"
}

# The tray menu as a desktop's panel drives it: a click event on the item through its D-Bus menu.
tray_click() { # label
  python3 "$support/tray_menu.py" "$app_pid" "$1" >>"$work/tray.log" 2>&1 || fail "the tray item $1 could not be clicked"
}

# Keys pressed into a window, as a user's keyboard reaches it.
keys() { # window, keys...
  local window=$1
  shift
  xdotool windowfocus --sync "$window" key --delay 120 "$@"
}

meetings_registered() {
  double_requests | python3 -c '
import json, sys
print(sum(1 for r in json.load(sys.stdin)["requests"] if r["method"] == "POST" and r["path"] == "/v1/meetings" and r["status"] < 300) or "")'
}

start_app
sign_in_by_email

# Detection comes first: a meeting that shows up soon after a recording started by hand has
# stopped is taken as that recording's meeting and not offered again.
echo "== a Zoom meeting is offered, and its prompt starts a recording"
cp "$(command -v sleep)" "$work/CptHost"
"$work/CptHost" 600 &
zoom_pid=$!
helper_pids+=("$zoom_pid")
# Seen at the first scan after the sign-in and announced 8 s later; the prompt takes the focus.
sleep 17
screenshot "$main" detection-prompt
# The prompt's panel has the focus: close, the remember choice, then "record".
keys "$main" Tab Tab Tab Return
wait_for_change preparing recording 1
widget=$(wait_for widget_window) || fail "the widget did not appear"
[ "$(wait_for meetings_registered)" -ge 1 ] || fail "the meeting was not registered with the service"
sleep 1.5
screenshot "$widget" widget-early
sleep 2
screenshot "$widget" widget-later
cmp -s "$shots/desktop-widget-early.png" "$shots/desktop-widget-later.png" && fail "the widget's clock did not count"
screenshot "$main" recording-panel
echo "desktop_recording: the detected meeting is being recorded, and the widget counts"

echo "== the widget pauses, resumes and stops"
# The card's round buttons sit at its left end, 102 px down the 338 x 150 window: pause or resume
# at 128 px from the left, stop at 82.
# A window that did not have the pointer may take the first click as its focus: a user clicks again.
click_until() { # window, x, y, from, to, how many times by now
  for _ in $(seq 5); do
    xdotool mousemove --window "$1" "$2" "$3" sleep 0.2 click 1
    for _ in $(seq 30); do
      [ "$(state_changes "$4" "$5")" -ge "$6" ] && return 0
      sleep 0.1
    done
  done
  fail "a click in the widget did not take the recorder from $4 to $5"
}
click_until "$widget" 128 102 recording paused 1
# The widget's page hears of the pause at its next poll, half a second later at most.
sleep 1.5
screenshot "$widget" widget-paused
click_until "$widget" 128 102 paused recording 1
click_until "$widget" 82 102 recording finalizing 1
wait_for widget_gone >/dev/null || fail "the widget stayed after the stop"
wait_for_change finalizing finalized 1
# The meeting ends only now: had it ended during the recording, the main window would have come
# forward to ask whether to finish.
kill "$zoom_pid"
sleep 1
screenshot "$main" after-stop
echo "desktop_recording: paused, resumed and stopped from the widget"

echo "== the tray's start opens the new-recording dialog in the main window, whose Enter starts a recording"
tray_click "התחל תיעוד"
sleep 2.5
screenshot "$main" new-recording-dialog
# The name field has the focus: a name, then Enter submits the form.
xdotool windowfocus --sync "$main" type --delay 80 "Weekly sync"
keys "$main" Return
wait_for_change preparing recording 2
wait_for widget_window >/dev/null || fail "the widget did not appear for the recording started by hand"
[ "$(wait_for meetings_registered)" -ge 2 ] || fail "the second meeting was not registered with the service"
echo "desktop_recording: recording a meeting started by hand"

echo "== the tray's stop ends it"
tray_click "סיום התיעוד"
wait_for_change recording finalizing 2
wait_for widget_gone >/dev/null || fail "the widget stayed after the tray's stop"
echo "desktop_recording: stopped from the tray"
stop_app
