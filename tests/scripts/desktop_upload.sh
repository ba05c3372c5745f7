#!/usr/bin/env bash
# A recording's road to the service on the real desktop, against the service double: a 30-second
# recording of tones on the PulseAudio null sinks is registered, every chunk signed, stored and
# confirmed with its SHA-256 (the double checks the bytes), the meeting finalised exactly once and
# processed on the double's clock. While the double's storage answers 503 the chunks go through
# the back end's relay; while the double is unreachable for a minute nothing is lost. A recording
# killed mid-way is recovered after the next start and finalised.
#
# The recordings are driven through the core's commands (mervalo-cli on the same data folder and
# key), beside the running application whose page uploads them.
set -euo pipefail
cli="$MERVALO_BUILD_DIR/tools/mervalo-cli"
if [ -z "${DISPLAY:-}" ] || [ -z "${PULSE_SERVER:-}" ] || [ "${MERVALO_TEST_KEYRING:-}" != 1 ] ||
  [ ! -x "$MERVALO_BUILD_DIR/tests/mervalo-on-double" ]; then
  echo "desktop_upload: no display, audio server, test keyring or build against the service double, skipped"
  exit 0
fi
test_name=desktop_upload
# shellcheck source=support/desktop.sh
source "$(dirname "$0")/support/desktop.sh"
double_arguments=(--clock real --stage-ms 400)
# shellcheck source=support/on_double.sh
source "$(dirname "$0")/support/on_double.sh"

play_tone() { # sink, frequency
  local file="$work/tone-$2.wav"
  sox -n -r 48000 -c 1 -b 16 "$file" synth 600 sine "$2" vol 0.5
  paplay --device="$1" "$file" &
  helper_pids+=($!)
}
play_tone mervalo_speakers 440
play_tone mervalo_mic_feed 1000

control() { # method, path, [JSON body]
  curl -sf -X "$1" -H 'Content-Type: application/json' ${3:+-d "$3"} "$double_url/__control$2"
}

# Starts a recording through the core's commands in the background; it stops after `seconds`
# unless killed first. The session id is the first answer in "$work/$name.out".
record() { # name, seconds
  printf 'invoke start_recording {"request":{"source":"manual","title":"%s"}}\nsleep %d\ninvoke stop_recording {}\n' \
    "$1" $(($2 * 1000)) >"$work/$1.script"
  "$cli" script "$work/$1.script" >"$work/$1.out" 2>>"$work/cli.log" &
  recorder_pid=$!
  helper_pids+=("$recorder_pid")
}
session_of() { # name: the first answer among the recording's events
  python3 -c '
import json, sys
print(next((reply["value"] for reply in map(json.loads, open(sys.argv[1])) if "value" in reply), ""))' "$work/$1.out" 2>/dev/null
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

local_chunks() { # meeting id: "channel:sequence:sha256" of its local chunk rows, sorted
  "$cli" invoke local_audio_for_meeting "{\"meetingId\":\"$1\"}" |
    python3 -c 'import json, sys; print("\n".join(sorted("%s:%s:%s" % (c["channel"], c["sequence"], c["sha256"]) for c in json.load(sys.stdin)["value"])))'
}

expect_delivered() { # session id, recovered, what; sets `meeting` to the service's meeting
  local state
  state=$(wait_for check_delivered "$1" "$2") || fail "$3: the meeting was not processed"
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

start_app
sign_in_by_email

# Storage answers 503 until the relay has carried a chunk; then the double is unreachable for a
# minute, through the end of the recording.
requests_with() { # python condition on a logged request `r`: how many there are, or nothing
  double_requests | python3 -c "
import json, sys
print(sum(1 for r in json.load(sys.stdin)['requests'] if $1) or '')"
}
storage_fault=$(control POST /faults '{"method":"PUT","path":"/storage/*","status":503}')
record meeting 30
relayed=$(wait_for requests_with 'r["path"] == "/functions/v1/upload-relay" and r["status"] == 200') ||
  fail "no chunk went through the relay while storage answered 503"
control DELETE "/faults/$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])["id"])' "$storage_fault")" >/dev/null
control POST /faults '{"path":"/*","drop":true}' >/dev/null
echo "desktop_upload: $relayed chunks went through the relay while storage answered 503"
session=$(wait_for session_of meeting) || fail "the recording did not start"
sleep 60
requests_with 'r["status"] == "dropped"' >/dev/null || fail "the page did not try the double while it was gone"
control DELETE /faults >/dev/null
wait "$recorder_pid" || fail "the recording did not stop cleanly"
recorder_pid=
expect_delivered "$session" false "a 30-second recording"
# The processed meeting's page, opened by its link as a second launch, for a person to look at.
"$app" "mervalo://meeting/$meeting" >>"$work/second-launch.log" 2>&1 || fail "the meeting's link was not handed over"
sleep 5
xwd -id "$main" -silent 2>/dev/null | xwdtopnm 2>/dev/null | pnmtopng >"$MERVALO_BUILD_DIR/desktop_upload-processed.png" 2>/dev/null || true

# A recording killed mid-way stays behind in the core; the next start recovers and finalises it.
record interrupted 60
wait_for session_of interrupted >/dev/null || fail "the second recording did not start"
interrupted=$(session_of interrupted)
sleep 12
kill -KILL "$recorder_pid"
wait "$recorder_pid" 2>/dev/null || true
stop_app
start_app
expect_delivered "$interrupted" true "a recording killed mid-way"
stop_app
