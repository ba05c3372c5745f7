#!/usr/bin/env bash
# A recorded meeting on the real desktop (Xvfb, the real shell and core, PulseAudio null sinks, the
# service double): once the service has processed it, its page plays the recording the core
# assembles, and the export dialog saves the recording as WAV and the transcript as text through
# the core's save dialog, which this test answers as a user would.
# Screenshots are kept in $MERVALO_SCREENSHOT_DIR (ui/test-screenshots by default).
set -euo pipefail
cli="$MERVALO_BUILD_DIR/tools/mervalo-cli"
if [ -z "${DISPLAY:-}" ] || [ "${MERVALO_TEST_PULSE:-}" != 1 ] || [ "${MERVALO_TEST_KEYRING:-}" != 1 ] ||
  [ ! -x "$MERVALO_BUILD_DIR/tests/mervalo-on-double" ]; then
  echo "desktop_player_export: no display, test audio server, test keyring or build against the service double, skipped"
  exit 0
fi
test_name=desktop_player_export
support="$(cd "$(dirname "$0")/support" && pwd)"
# shellcheck source=support/desktop.sh
source "$support/desktop.sh"
double_arguments=(--clock real --stage-ms 400)
# shellcheck source=support/on_double.sh
source "$support/on_double.sh"
shots=${MERVALO_SCREENSHOT_DIR:-$MERVALO_SOURCE_DIR/ui/test-screenshots}
mkdir -p "$shots" "$work/saved"

screenshot() { # name
  xwd -silent -id "$main" >"$work/shot.xwd" && python3 "$support/xwd_to_png.py" "$work/shot.xwd" "$shots/desktop-$1.png"
}

# A tone on the computer's sound, so the recording holds something to hear.
sox -n -r 48000 -c 1 -b 16 "$work/tone.wav" synth 120 sine 440 vol 0.5
paplay --device=mervalo_speakers "$work/tone.wav" &
helper_pids+=($!)

# Save dialogs open in the working folder.
cd "$work/saved"
echo "desktop_player_export: services ready (${SECONDS} s)"
start_app
sign_in_by_email

echo "== a 10-second recording, made by the core beside the running application, is uploaded and processed"
printf 'invoke start_recording {"request":{"source":"manual","title":"Player check"}}\nsleep 10000\ninvoke stop_recording {}\n' >"$work/record.script"
"$cli" script "$work/record.script" >"$work/record.out" 2>"$work/cli.log" || fail "the recording failed"
session=$(python3 -c '
import json, sys
print(next(reply["value"] for reply in map(json.loads, open(sys.argv[1])) if "value" in reply))' "$work/record.out")
finalized_meeting() {
  python3 - "$session" "$double_url" <<'PY'
import json, sys, urllib.request
session, base = sys.argv[1], sys.argv[2]
get = lambda path: json.load(urllib.request.urlopen(base + "/__control" + path))
meeting = next((m["id"] for m in get("/tables/meetings")["rows"] if m["client_meeting_id"] == session), None)
finalized = any(r["status"] == 200 and r["path"] == f"/v1/meetings/{meeting}/finalize" for r in get("/requests")["requests"])
print(meeting if meeting and finalized else "")
PY
}
meeting=$(wait_for finalized_meeting) || fail "the meeting was not finalised"
# The processing itself is the upload test's concern: the service finishes it at once.
curl -sf -X POST -H 'Content-Type: application/json' -d '{"status":"ready"}' "$double_url/__control/meetings/$meeting/status" >/dev/null ||
  fail "the meeting could not be made ready"
echo "desktop_player_export: meeting $meeting is ready (${SECONDS} s)"

echo "== its page plays the recording"
"$app" "mervalo://meeting/$meeting" >>"$work/second-launch.log" 2>&1 || fail "the meeting's link was not handed over"
# The web view's own sound streams that are playing (a paused one is corked).
playing_streams() {
  pactl list sink-inputs | python3 -c '
import sys
blocks = sys.stdin.read().split("Sink Input #")[1:]
print(sum(1 for b in blocks if "paplay" not in b and "Corked: no" in b) or "")'
}
silent() { playing_streams | grep -q . || echo silent; }
sleep 6
screenshot player-loaded
# Space plays while no field has the focus: the click lands on the page's empty corner.
xdotool windowfocus --sync "$main" mousemove --window "$main" 5 5 click 1 key space
wait_for playing_streams >/dev/null || fail "no sound came from the player"
screenshot player-playing
# A loaded machine can take a few seconds to fill the audio pipeline before the clock first moves.
clock_moved=
for _ in $(seq 16); do
  sleep 0.5
  screenshot player-later
  cmp -s "$shots/desktop-player-playing.png" "$shots/desktop-player-later.png" || { clock_moved=yes; break; }
done
[ -n "$clock_moved" ] || fail "the player's clock did not move"
# It plays to the end and stops there.
wait_for silent >/dev/null || fail "the player did not stop at the end of the recording"
echo "desktop_player_export: the recording plays (${SECONDS} s)"

echo "== the export dialog saves the recording and the transcript through the core"
save_dialog() {
  local window
  for window in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
    [ "$window" != "$main" ] && echo "$window" && return 0
  done
  return 1
}
window_changed() {
  xwd -silent -id "$main" >"$work/now.xwd"
  cmp -s "$work/before.xwd" "$work/now.xwd" || echo changed
}
export_as() { # file name the dialog proposes, keys that choose the format in the dialog's focused select
  local file=$1
  shift
  # The export button stands at the left end of the header, across from the title. The dialog is
  # up once the window's picture changes, and settled a moment later.
  xdotool mousemove --window "$main" 110 85 sleep 0.5
  xwd -silent -id "$main" >"$work/before.xwd"
  xdotool click 1
  wait_for window_changed >/dev/null || fail "the export dialog did not open for $file"
  sleep 1
  xdotool key --delay 150 "$@"
  screenshot "export-dialog-${file##*.}"
  xdotool key --delay 150 Tab Return
  local dialog
  dialog=$(wait_for save_dialog) || fail "no save dialog for $file"
  sleep 1
  # The save dialog opens in the application's working folder with the proposed name: accepted.
  xdotool windowfocus --sync "$dialog" key Return
  wait_for find "$work/saved" -name "$file" -size +0 >/dev/null || fail "$file was not saved"
  sleep 2
}
# The formats are docx, pdf, txt, srt and wav: the recording is the last, the text two above it.
# The choice of PDF grows the dialog, so the keys go around it.
export_as "Player check.wav" End
python3 - "$work/saved/Player check.wav" <<'PY' || fail "the saved recording is not a WAV of the meeting"
import sys, wave
with wave.open(sys.argv[1]) as saved:
    seconds = saved.getnframes() / saved.getframerate()
assert 9 <= seconds <= 13, f"{seconds} s"
PY
screenshot after-wav-export
export_as "meeting-${meeting:0:8}.txt" End Up Up
grep -q . "$work/saved/meeting-${meeting:0:8}.txt" || fail "the saved transcript is empty"
echo "desktop_player_export: a WAV and a text export were saved (${SECONDS} s)"
stop_app
