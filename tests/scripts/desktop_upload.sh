#!/usr/bin/env bash
# A recording's road to the service on the real desktop, against the service double: a 30-second
# recording of tones on the PulseAudio null sinks is registered, every chunk signed, stored and
# confirmed with its SHA-256 (the double checks the bytes), the meeting finalised exactly once and
# processed on the double's clock. While the double's storage answers 503 the chunks go through
# the back end's relay; while the double is unreachable for a minute nothing is lost. A recording
# killed mid-way is recovered after the next start and finalised.
#
# The recordings are started as a user does, with the home screen's new-recording button and its
# dialog, and stopped from the tray menu.
set -euo pipefail
test_name=desktop_upload
needs=(keyring pulse double)
# shellcheck source=support/on_double.sh
source "$(dirname "$0")/support/on_double.sh"

play_tone mervalo_speakers 440
play_tone mervalo_mic_feed 1000

# Starts a recording named `name` from the home screen: its new-recording button opens the dialog,
# whose name field has the focus and whose Enter starts the recording.
record() { # name
  local before
  before=$(recorder_moves preparing recording)
  click_control button "תיעוד חדש"
  control_point textbox "שם הפגישה" >/dev/null || fail "the new-recording dialog did not show its name field"
  xdotool windowfocus --sync "$main" type --delay 80 "$1"
  xdotool windowfocus --sync "$main" key Return
  wait_for_moves preparing recording $((before + 1))
}
session_of() { # name: the session id the service's meeting of that title was registered with
  control GET /tables/meetings |
    python3 -c 'import json, sys; print(next((m["client_meeting_id"] for m in json.load(sys.stdin)["rows"] if m["title"] == sys.argv[1]), ""))' "$1"
}

# Answers when the meeting of the session is processed, every local chunk verified on the double
# with the same SHA-256, and the meeting finalised exactly once with the expected recovery flag.
check_delivered() { # session id, recovered (true or false)
  local state
  state=$(python3 - "$1" "$2" "$double_url" <<'PY'
import json, sys, urllib.request
session, recovered, base = sys.argv[1], sys.argv[2] == "true", sys.argv[3]
get = lambda path: json.load(urllib.request.urlopen(base + "/__control" + path))
meetings = [m for m in get("/tables/meetings")["rows"] if m["client_meeting_id"] == session]
if len(meetings) != 1 or meetings[0]["status"] != "ready":
    sys.exit(0)
meeting = meetings[0]
uploads = [u for u in get("/tables/recording_uploads")["rows"] if u["meeting_id"] == meeting["id"]]
finalizes = [r for r in get("/requests")["requests"]
             if r["status"] == 200 and r["path"] == f"/v1/meetings/{meeting['id']}/finalize"]
print(json.dumps({"meeting": meeting["id"], "uploads": uploads, "finalizes": finalizes, "recovered": meeting["is_recovered"] == recovered}))
PY
)
  [ -n "$state" ] && echo "$state"
}

# Read from the database beside the running application, which holds the data folder against
# any other core.
local_chunks() { # meeting id: "channel:sequence:sha256" of its latest session's chunk rows, sorted
  python3 - "$work/data/mervalo.sqlite" "$1" <<'PY'
import sqlite3, sys
database = sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True)
rows = database.execute(
    "SELECT channel, sequence, sha256 FROM local_audio_chunks WHERE session_id = (SELECT id FROM local_recording_sessions"
    " WHERE server_meeting_id = ? ORDER BY updated_at DESC LIMIT 1)", (sys.argv[2],))
print("\n".join(sorted("%s:%s:%s" % row for row in rows)))
PY
}

chunks_stored() { # session id, how many: answers once the session has that many chunk rows
  python3 - "$work/data/mervalo.sqlite" "$1" "$2" <<'PY'
import sqlite3, sys
database = sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True)
count = database.execute("SELECT COUNT(*) FROM local_audio_chunks WHERE session_id = ?", (sys.argv[2],)).fetchone()[0]
print(count if count >= int(sys.argv[3]) else "")
PY
}

expect_delivered() { # session id, recovered, what; sets `meeting` to the service's meeting
  local state
  # After a minute without the service the uploader comes back on its retry delays.
  state=$(wait_limit=300 wait_for check_delivered "$1" "$2") || fail "$3: the meeting was not processed"
  meeting=$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])["meeting"])' "$state")
  python3 - "$state" "$(local_chunks "$meeting")" "$3" <<'PY' || fail "$3: the service's copy differs"
import json, sys
state, local, what = json.loads(sys.argv[1]), sys.argv[2].split(), sys.argv[3]
remote = sorted(f"{u['channel']}:{u['sequence']}:{u['sha256']}" for u in state["uploads"] if u["status"] == "verified")
assert len(local) > 0, "no local chunks"
assert remote == local, f"verified on the service {len(remote)}, recorded {len(local)}"
assert len(state["finalizes"]) == 1, f"finalised {len(state['finalizes'])} times"
assert state["recovered"], "the recovery flag is wrong"
print(f"desktop_upload: {what}: {len(local)} chunks verified, finalised once, processed")
PY
}

start_on_double --clock real --stage-ms 400

# Storage answers 503 until the relay has carried a chunk; then the double is unreachable for a
# minute, through the end of the recording.
requests_with() { # python condition on a logged request `r`: how many there are, or nothing
  double_requests | python3 -c "
import json, sys
print(sum(1 for r in json.load(sys.stdin)['requests'] if $1) or '')"
}
storage_fault=$(control POST /faults '{"method":"PUT","path":"/storage/*","status":503}')
record "Upload road"
# The tray's stop ends the 30-second recording while the test watches the double.
(sleep 30 && tray_click "סיום התיעוד") &
stopper_pid=$!
helper_pids+=("$stopper_pid")
relayed=$(wait_for requests_with 'r["path"] == "/functions/v1/upload-relay" and r["status"] == 200') ||
  fail "no chunk went through the relay while storage answered 503"
control DELETE "/faults/$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])["id"])' "$storage_fault")" >/dev/null
control POST /faults '{"path":"/*","drop":true}' >/dev/null
echo "desktop_upload: $relayed chunks went through the relay while storage answered 503"
session=$(session_of "Upload road")
[ -n "$session" ] || fail "the recording's meeting was not registered before the double went away"
sleep 60
requests_with 'r["status"] == "dropped"' >/dev/null || fail "the page did not try the double while it was gone"
control DELETE /faults >/dev/null
wait "$stopper_pid" || fail "the recording was not stopped"
grep -q "recording_state from=recording to=finalizing" "$work/app.log" || fail "the recording did not stop"
expect_delivered "$session" false "a 30-second recording"
# The processed meeting's page, opened by its link as a second launch, for a person to look at.
"$app" "mervalo://meeting/$meeting" >>"$work/second-launch.log" 2>&1 || fail "the meeting's link was not handed over"
wait_for meeting_outputs_read "$meeting" >/dev/null || fail "the meeting's page did not read its summary"
xwd -id "$main" -silent 2>/dev/null | xwdtopnm 2>/dev/null | pnmtopng >"$MERVALO_BUILD_DIR/desktop_upload-processed.png" 2>/dev/null || true

# A recording killed mid-way stays behind in the core; the next start recovers and finalises it.
click_control link בית
record Interrupted
interrupted=$(wait_for session_of Interrupted) || fail "the second recording's meeting was not registered"
# Killed once both channels have sealed a chunk, with the next ones open.
wait_for chunks_stored "$interrupted" 2 >/dev/null || fail "the second recording stored no chunks"
kill -KILL "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=
start_app
expect_delivered "$interrupted" true "a recording killed mid-way"
stop_app
