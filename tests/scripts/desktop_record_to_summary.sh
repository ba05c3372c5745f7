#!/usr/bin/env bash
# A user's whole road on the real desktop (Xvfb, the real shell and core, PulseAudio null sinks with
# tones on the microphone and the speakers, the service double): signed in, the tray's start opens
# the new-recording dialog, Enter starts a recording, the tray's stop ends it ten seconds later;
# the page uploads it, the service processes it, and the meeting's page, opened by its link, reads
# the summary of that meeting.
# Screenshots of the windows are kept in $MERVALO_SCREENSHOT_DIR (ui/test-screenshots by default).
set -euo pipefail
if [ -z "${DISPLAY:-}" ] || [ "${MERVALO_TEST_KEYRING:-}" != 1 ] || [ "${MERVALO_TEST_PULSE:-}" != 1 ] || [ ! -x "$MERVALO_BUILD_DIR/tests/mervalo-on-double" ]; then
  echo "desktop_record_to_summary: no display, test keyring, audio server or build against the service double, skipped"
  exit 0
fi
test_name=desktop_record_to_summary
support="$(dirname "$0")/support"
# shellcheck source=support/desktop.sh
source "$support/desktop.sh"
double_arguments=(--clock real --stage-ms 400)
# shellcheck source=support/on_double.sh
source "$support/on_double.sh"
shots=${MERVALO_SCREENSHOT_DIR:-$MERVALO_SOURCE_DIR/ui/test-screenshots}
mkdir -p "$shots"

screenshot() { # window, name
  xwd -silent -id "$1" >"$work/shot.xwd" && python3 "$support/xwd_to_png.py" "$work/shot.xwd" "$shots/desktop-$2.png"
}
tray_click() { # label
  python3 "$support/tray_menu.py" "$app_pid" "$1" >>"$work/tray.log" 2>&1 || fail "the tray item $1 could not be clicked"
}
state_changes() { grep -c "recording_state from=$1 to=$2" "$work/app.log" 2>/dev/null || true; }
changed() { [ "$(state_changes "$1" "$2")" -ge 1 ] && echo yes; }

for tone in "mervalo_mic_feed 1000" "mervalo_speakers 440"; do
  set -- $tone
  sox -n -r 48000 -c 1 -b 16 "$work/tone-$2.wav" synth 120 sine "$2" vol 0.5
  paplay --device="$1" "$work/tone-$2.wav" &
  helper_pids+=($!)
done

start_app
sign_in_by_email

echo "== a recording started from the interface and stopped from the tray"
tray_click "התחל תיעוד"
sleep 2.5
xdotool windowfocus --sync "$main" type --delay 80 "Road check"
xdotool windowfocus --sync "$main" key Return
wait_for changed preparing recording >/dev/null || fail "the new-recording dialog did not start a recording"
sleep 10
tray_click "סיום התיעוד"
wait_for changed finalizing finalized >/dev/null || fail "the recording was not finalised"

# The service's meeting of that title: processed, every chunk verified and finalised once.
processed() {
  python3 - "$double_url" <<'PY'
import json, sys, urllib.request
base = sys.argv[1]
get = lambda path: json.load(urllib.request.urlopen(base + "/__control" + path))
meetings = [m for m in get("/tables/meetings")["rows"] if m["title"] == "Road check" and m["status"] == "ready"]
if len(meetings) == 1:
    meeting = meetings[0]["id"]
    uploads = [u for u in get("/tables/recording_uploads")["rows"] if u["meeting_id"] == meeting]
    finalizes = [r for r in get("/requests")["requests"] if r["status"] == 200 and r["path"] == f"/v1/meetings/{meeting}/finalize"]
    if uploads and all(u["status"] == "verified" for u in uploads) and len(finalizes) == 1:
        print(meeting)
PY
}
meeting=$(wait_for processed) || fail "the recording was not uploaded and processed"
echo "desktop_record_to_summary: uploaded, finalised once and processed as $meeting"

echo "== the meeting's page shows its summary"
"$app" "mervalo://meetings/$meeting" >>"$work/second-launch.log" 2>&1 || fail "the meeting's link was not handed over"
summary_read() {
  double_requests | python3 -c '
import json, sys
meeting = sys.argv[1]
print(sum(1 for r in json.load(sys.stdin)["requests"] if r["path"] == "/rest/v1/meeting_outputs" and r["status"] == 200
          and r["query"].get("meeting_id") == "eq." + meeting) or "")' "$meeting"
}
wait_for summary_read >/dev/null || fail "the meeting's page did not read its summary"
sleep 2
screenshot "$main" record-to-summary
echo "desktop_record_to_summary: the summary of the recorded meeting is shown"
stop_app
