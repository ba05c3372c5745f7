#!/usr/bin/env bash
# A recorded meeting on the real desktop (Xvfb, the real shell and core, PulseAudio null sinks, the
# service double): once the service has processed it, its page plays the recording the core
# assembles, the first sound at the speakers soon after the press, and the export dialog saves the
# recording as WAV and the transcript as text through the core's save dialog, which this test
# answers as a user would; leaving the page closes the player's stream on the audio server. A
# ten-minute recording (a long one's file, read by the shell's source in ranges) plays too, and near
# its end.
# Screenshots are kept in $MERVALO_SCREENSHOT_DIR (ui/test-screenshots by default).
set -euo pipefail
cli="$MERVALO_BUILD_DIR/tools/mervalo-cli"
test_name=desktop_player_export
needs=(keyring pulse double)
# shellcheck source=support/on_double.sh
source "$(dirname "$0")/support/on_double.sh"

# Save dialogs open in the user's downloads folder, wherever the application was started.
mkdir -p "$work/saved"
echo "XDG_DOWNLOAD_DIR=\"$work/saved\"" >"$work/config/user-dirs.dirs"
cd "$work/home"
start_on_double --clock real --stage-ms 400
echo "desktop_player_export: signed in (${SECONDS} s)"

echo "== a 10-second recording, made by the core while the application is closed, is uploaded and processed"
printf 'invoke start_recording {"request":{"source":"manual","title":"Player check"}}\nsleep 10000\ninvoke stop_recording {}\n' >"$work/record.script"
# The running application holds the data folder against any other core.
stop_app
# A tone on the computer's sound while the core records, so the recording holds something to hear;
# it stops with the recording, so that what the speakers play next is the player.
play_tone mervalo_speakers 440 60
tone_pid=${helper_pids[-1]}
"$cli" script "$work/record.script" >"$work/record.out" 2>"$work/cli.log" || fail "the recording failed"
kill "$tone_pid"
start_app
session=$(python3 -c '
import json, sys
print(next(reply["value"] for reply in map(json.loads, open(sys.argv[1])) if "value" in reply))' "$work/record.out")
meeting=$(wait_for finalized_meeting "$session") || fail "the meeting was not finalised"
# The processing itself is the upload test's concern: the service finishes it at once.
control POST "/meetings/$meeting/status" '{"status":"ready"}' >/dev/null ||
  fail "the meeting could not be made ready"
echo "desktop_player_export: meeting $meeting is ready (${SECONDS} s)"

echo "== its page plays the recording"
"$app" "mervalo://meeting/$meeting" >>"$work/second-launch.log" 2>&1 || fail "the meeting's link was not handed over"
# The web view's own sound streams on the audio server: all, or those playing (a paused one is corked).
web_view_streams() { # [a line every counted stream holds]
  pactl list sink-inputs | python3 -c '
import sys
blocks = sys.stdin.read().split("Sink Input #")[1:]
print(sum(1 for b in blocks if "paplay" not in b and sys.argv[1] in b))' "${1:-}"
}
playing_streams() { web_view_streams "Corked: no" | grep -v '^0$' || true; }
silent() { playing_streams | grep -q . || echo silent; }
no_web_view_streams() { [ "$(web_view_streams)" = 0 ] && echo none; }
play_point=$(control_point button ניגון) || fail "the player did not load"
screenshot player-loaded
# The first sound reaches the speakers soon after the press, however long the page was open before
# it: the page stays open a while first, since a preloading player turned that time into silence.
# The bound is generous, below that while but far above the goal, for a loaded machine's sake:
# bench/playback_start.sh gives the figure.
sleep 20
# shellcheck disable=SC2086 # the point is two numbers
heard=$("$MERVALO_SOURCE_DIR/bench/first_sound.py" mervalo_speakers.monitor xdotool mousemove --window "$main" $play_point click 1)
[ "$heard" != none ] && [ "$heard" -le 12000 ] || fail "the first sound came $heard ms after the press"
echo "desktop_player_export: the first sound came $heard ms after the press"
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
export_as() { # file name the dialog proposes, keys that choose the format in the dialog's focused select
  local file=$1
  shift
  click_control button ייצוא
  # The dialog's format list has the focus once it is up: the keys choose there, as a user's do.
  control_point combobox פורמט >/dev/null || fail "the export dialog did not open for $file"
  sleep 1
  xdotool key --delay 150 "$@"
  sleep 0.5
  screenshot "export-dialog-${file##*.}"
  click_control button ייצוא
  local dialog
  dialog=$(wait_for other_window) || fail "no save dialog for $file"
  sleep 1
  screenshot "save-dialog-${file##*.}" "$dialog"
  # The save dialog opens in the downloads folder with the proposed name: accepted.
  xdotool windowfocus --sync "$dialog" key Return
  wait_for find "$work/saved" -name "$file" -size +0 >/dev/null || fail "$file was not saved"
  sleep 2
}
# The formats are docx, pdf, txt, srt and wav: the recording is the last, the text two above it.
# The choice of PDF grows the dialog, so the keys go around it.
export_as "Player check.wav" End
# As long as the recording the core stopped: a loaded machine may stop it a few seconds late.
python3 - "$work/saved/Player check.wav" "$work/record.out" <<'PY' || fail "the saved recording is not a WAV of the meeting"
import json, sys, wave
with wave.open(sys.argv[1]) as saved:
    seconds = saved.getnframes() / saved.getframerate()
recorded = next(reply["value"]["duration_seconds"] for reply in map(json.loads, open(sys.argv[2]))
                if isinstance(reply.get("value"), dict) and "duration_seconds" in reply["value"])
assert 9 <= recorded and abs(seconds - recorded) <= 2, f"{seconds} s of a {recorded} s recording"
PY
screenshot after-wav-export
# The service names the text after the meeting's id: the dialog proposes the meeting's title.
export_as "Player check.txt" End Up Up
grep -q . "$work/saved/Player check.txt" || fail "the saved transcript is empty"
echo "desktop_player_export: a WAV and a text export were saved (${SECONDS} s)"

echo "== leaving the meeting's page closes its stream on the audio server"
click_control link בית
wait_for no_web_view_streams >/dev/null || fail "the audio server still has $(web_view_streams) streams of the web view"
echo "desktop_player_export: no stream of the web view is left on the audio server (${SECONDS} s)"

echo "== a ten-minute recording plays from the shell's source and seeks near its end"
# Ten minutes of WAV (19.2 MB) become the meeting's local copy, as an import's does: a quiet tone
# whose last 90 seconds are loud, so that where the player plays can be heard at the speakers.
stop_app
python3 - "$work/long.wav" <<'PY'
import math, struct, sys, wave
rate, seconds, loud_from, period = 16000, 600, 510, 40  # a 400 Hz tone
wave_form = [math.sin(2 * math.pi * i / period) for i in range(period)]
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(1)
    out.setsampwidth(2)
    out.setframerate(rate)
    for second in range(seconds):
        level = 24000 if second >= loud_from else 3000
        out.writeframes(struct.pack(f"<{period}h", *(round(level * x) for x in wave_form)) * (rate // period))
PY
staging=$("$cli" invoke begin_import_audio_store '{}' 2>>"$work/cli.log" | python3 -c 'import json, sys; print(json.load(sys.stdin)["value"])') ||
  fail "no import staging for the long recording"
python3 - "$work/long.wav" "$staging" "$meeting" >"$work/long.script" <<'PY'
import base64, json, sys
path, staging, meeting = sys.argv[1:]
with open(path, "rb") as wav:
    while piece := wav.read(1 << 20):
        print("invoke append_import_audio_store", json.dumps({"stagingId": staging, "dataBase64": base64.b64encode(piece).decode()}))
print("invoke finish_import_audio_store", json.dumps({"stagingId": staging, "meetingId": meeting, "title": "Player check", "durationMs": 600000}))
PY
"$cli" script "$work/long.script" >"$work/long.out" 2>>"$work/cli.log" || fail "the long recording was not stored"
start_app
# A link handed over before the page listens for links is lost: the page is up first.
control_point link בית >/dev/null || fail "the home page did not show"
"$app" "mervalo://meeting/$meeting" >>"$work/second-launch.log" 2>&1 || fail "the meeting's link was not handed over"
long_assembled() { [ "$(stat -c %s "$work/data/playback/$meeting.wav" 2>/dev/null || echo 0)" -gt $((16 * 1024 * 1024)) ] && echo yes; }
wait_for long_assembled >/dev/null || fail "the player did not assemble the long recording"
play_point=$(control_point button ניגון) || fail "the player did not load the long recording"
# The loudest sample at the speakers over two seconds: the test server's null sinks render in
# blocks of about two seconds, so that a one-second window often hears nothing at all.
peak() {
  { timeout 2 parec --device=mervalo_speakers.monitor --raw --format=s16le --rate=48000 --channels=2 --latency-msec=20 || true; } | python3 -c '
import array, sys
samples = array.array("h", sys.stdin.buffer.read())
print(max(map(abs, samples), default=0))'
}
# shellcheck disable=SC2086 # the point is two numbers
heard=$("$MERVALO_SOURCE_DIR/bench/first_sound.py" mervalo_speakers.monitor xdotool mousemove --window "$main" $play_point click 1)
[ "$heard" != none ] && [ "$heard" -le 12000 ] || fail "the long recording's first sound came $heard ms after the press"
quiet=$(peak)
echo "desktop_player_export: the long recording's first sound came $heard ms after the press, at a level of $quiet"
screenshot player-long-playing
# A click in the middle of the progress slider goes to about five minutes; four steps of a tenth
# each (PageUp) to about nine, in the loud end.
click_control slider "מיקום בהקלטה"
xdotool key --delay 200 Prior Prior Prior Prior
loud() { local level; level=$(peak); [ "$level" -gt $((3 * quiet)) ] && echo "$level"; }
level=$(wait_for loud) || {
  screenshot player-long-not-heard
  fail "the player was not heard near the long recording's end (level $(peak) against $quiet; the player $(page_probe media))"
}
screenshot player-long-end
echo "desktop_player_export: near the long recording's end the level is $level (${SECONDS} s)"
stop_app
