#!/usr/bin/env bash
# A user's whole road on the real desktop (Xvfb, the real shell and core, PulseAudio null sinks with
# tones on the microphone and the speakers, the service double): signed in, the tray's start opens
# the new-recording dialog, Enter starts a recording, the tray's stop ends it ten seconds later;
# the page uploads it, the service processes it, and the meeting's page, opened by its link, reads
# the summary of that meeting.
# Screenshots of the windows are kept in $MERVALO_SCREENSHOT_DIR (ui/test-screenshots by default).
set -euo pipefail
test_name=desktop_record_to_summary
needs=(keyring pulse double)
# shellcheck source=support/on_double.sh
source "$(dirname "$0")/support/on_double.sh"

play_tone mervalo_mic_feed 1000 120
play_tone mervalo_speakers 440 120
start_on_double --clock real --stage-ms 400

echo "== a recording started from the interface and stopped from the tray"
tray_click "התחל תיעוד"
control_point textbox "שם הפגישה" >/dev/null || fail "the tray's start did not open the new-recording dialog"
xdotool windowfocus --sync "$main" type --delay 80 "Road check"
xdotool windowfocus --sync "$main" key Return
wait_for_moves preparing recording
sleep 10
tray_click "סיום התיעוד"
wait_for_moves finalizing finalized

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
wait_for meeting_outputs_read "$meeting" >/dev/null || fail "the meeting's page did not read its summary"
sleep 2
screenshot record-to-summary
echo "desktop_record_to_summary: the summary of the recorded meeting is shown"
stop_app
