#!/usr/bin/env bash
# Recording from the interface on the real desktop (Xvfb, the real shell and core, PulseAudio null
# sinks, the service double): a Zoom in-meeting process makes the detection prompt appear and
# "record" starts a recording whose meeting is registered with the service; the widget appears and
# counts, and pauses, resumes and stops the recording. Then the tray menu's start opens the
# new-recording dialog in the main window, which starts a recording, and the tray's stop ends it.
# Screenshots of the windows are kept in $MERVALO_SCREENSHOT_DIR (ui/test-screenshots by default).
set -euo pipefail
test_name=desktop_recording
needs=(keyring pulse double)
# shellcheck source=support/on_double.sh
source "$(dirname "$0")/support/on_double.sh"

widget_gone() { other_window >/dev/null && return 1; echo gone; }

# Keys pressed into a window, as a user's keyboard reaches it.
keys() { # window, keys...
  local window=$1
  shift
  xdotool windowfocus --sync "$window" key --delay 120 "$@"
}

meetings_registered() { # once at least this many are
  double_requests | python3 -c '
import json, sys
count = sum(1 for r in json.load(sys.stdin)["requests"] if r["method"] == "POST" and r["path"] == "/v1/meetings" and r["status"] < 300)
print(count if count >= int(sys.argv[1]) else "")' "$1"
}

start_on_double

# Detection comes first: a meeting that shows up soon after a recording started by hand has
# stopped is taken as that recording's meeting and not offered again.
echo "== a Zoom meeting is offered, and its prompt starts a recording"
cp "$(command -v sleep)" "$work/CptHost"
"$work/CptHost" 600 &
zoom_pid=$!
helper_pids+=("$zoom_pid")
# Seen at the first scan after the sign-in and announced 8 s later.
control_point button "התחל תיעוד" >/dev/null || fail "the detected meeting was not offered"
screenshot detection-prompt
click_control button "התחל תיעוד"
wait_for_moves preparing recording 1
widget=$(wait_for other_window) || fail "the widget did not appear"
wait_for meetings_registered 1 >/dev/null || fail "the meeting was not registered with the service"
sleep 1.5
screenshot widget-early "$widget"
sleep 2
screenshot widget-later "$widget"
cmp -s "$shots/desktop-widget-early.png" "$shots/desktop-widget-later.png" && fail "the widget's clock did not count"
screenshot recording-panel
echo "desktop_recording: the detected meeting is being recorded, and the widget counts"

echo "== the widget pauses, resumes and stops"
# A window that did not have the pointer may take the first click as its focus: a user clicks again.
press_in_widget() { # button name, from, to, how many times by now
  for _ in $(seq 5); do
    click_control button "$1" "$widget"
    for _ in $(seq 30); do
      [ "$(recorder_moves "$2" "$3")" -ge "$4" ] && return 0
      sleep 0.1
    done
  done
  fail "the widget's $1 did not take the recorder from $2 to $3"
}
press_in_widget השהיה recording paused 1
# The widget's page hears of the pause at its next poll, and then offers to resume.
control_point button המשך "$widget" >/dev/null || fail "the widget did not show the pause"
screenshot widget-paused "$widget"
press_in_widget המשך paused recording 1
press_in_widget "סיום התיעוד ושליחה לעיבוד" recording finalizing 1
wait_for widget_gone >/dev/null || fail "the widget stayed after the stop"
wait_for_moves finalizing finalized 1
# The meeting ends only now: had it ended during the recording, the main window would have come
# forward to ask whether to finish.
kill "$zoom_pid"
sleep 1
screenshot after-stop
echo "desktop_recording: paused, resumed and stopped from the widget"

echo "== the tray's start opens the new-recording dialog in the main window, whose Enter starts a recording"
tray_click "התחל תיעוד"
control_point textbox "שם הפגישה" >/dev/null || fail "the tray's start did not open the new-recording dialog"
screenshot new-recording-dialog
# The name field has the focus: a name, then Enter submits the form.
xdotool windowfocus --sync "$main" type --delay 80 "Weekly sync"
keys "$main" Return
wait_for_moves preparing recording 2
wait_for other_window >/dev/null || fail "the widget did not appear for the recording started by hand"
wait_for meetings_registered 2 >/dev/null || fail "the second meeting was not registered with the service"
echo "desktop_recording: recording a meeting started by hand"

echo "== the tray's stop ends it"
tray_click "סיום התיעוד"
wait_for_moves recording finalizing 2
wait_for widget_gone >/dev/null || fail "the widget stayed after the tray's stop"
echo "desktop_recording: stopped from the tray"
stop_app
