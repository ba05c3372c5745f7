#!/usr/bin/env bash
# Press-to-sound of the meeting player: the build's application on the service double, signed in
# as a user does (tests/scripts/support), a recorded meeting's page open, its play button pressed;
# the time from the press to the first sound at the audio server (bench/first_sound.py on the
# speakers' monitor). Beside it, in the same run and the presses taking turns, a bare WebKitGTK page
# (bench/playback_reference) plays the very WAV file the application assembled from the shell's
# loopback playback source, as the application's player does. Runs on the private services of the
# tests.
#   bench/playback_start.sh [build folder]   (MERVALO_BENCH_RECORD_SECONDS: the meeting's length, 60;
#                                             MERVALO_BENCH_ROUNDS: presses of each, 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
[ -x "$build/tests/mervalo-on-double" ] && [ -x "$build/bench/mervalo_playback_reference" ] || { echo "build $build first"; exit 1; }
MERVALO_TEST_DOUBLE_PORT=$(sed -n 's/^MERVALO_TEST_DOUBLE_PORT:STRING=//p' "$build/CMakeCache.txt")
export MERVALO_BUILD_DIR=$build MERVALO_SOURCE_DIR=$PWD MERVALO_TEST_DOUBLE_PORT
# The page probe finds the play button on screen, as the desktop tests find their controls.
export MERVALO_PAGE_PROBE=${MERVALO_PAGE_PROBE:-$build/tests/libmervalo_page_probe.so}
record_seconds=${MERVALO_BENCH_RECORD_SECONDS:-60}
rounds=${MERVALO_BENCH_ROUNDS:-5}

# shellcheck source=../scripts/test-services.sh
source scripts/test-services.sh
test_name=playback_start
needs=(keyring pulse double)
# shellcheck source=../tests/scripts/support/desktop.sh
source tests/scripts/support/desktop.sh
trap 'cleanup; stop_test_services' EXIT
# shellcheck source=../tests/scripts/support/on_double.sh
source tests/scripts/support/on_double.sh
cli="$build/tools/mervalo-cli"
monitor=mervalo_speakers.monitor

start_on_double --clock real --stage-ms 400
# A tone on the computer's sound while the core records, so the meeting holds something to hear.
play_tone mervalo_speakers 440 "$record_seconds"
printf 'invoke start_recording {"request":{"source":"manual","title":"Playback benchmark"}}\nsleep %d\ninvoke stop_recording {}\n' \
  "$((record_seconds * 1000))" >"$work/record.script"
# The running application holds the data folder against any other core.
stop_app
"$cli" script "$work/record.script" >"$work/record.out" 2>"$work/cli.log" || fail "the recording failed"
start_app
session=$(python3 -c '
import json, sys
print(next(reply["value"] for reply in map(json.loads, open(sys.argv[1])) if "value" in reply))' "$work/record.out")
meeting=$(wait_for finalized_meeting "$session") || fail "the meeting was not finalised"
control POST "/meetings/$meeting/status" '{"status":"ready"}' >/dev/null || fail "the meeting could not be made ready"

"$app" "mervalo://meeting/$meeting" >>"$work/second-launch.log" 2>&1 || fail "the meeting's link was not handed over"
wav="$work/data/playback/$meeting.wav"
wait_for ls "$wav" >/dev/null || fail "the player did not assemble the recording"
play_point=$(control_point button ניגון) || fail "the player did not load"
pause_point() { control_point button השהיה; }

"$build/bench/mervalo_playback_reference" "$wav" >"$work/reference.log" 2>&1 &
helper_pids+=("$!")
reference_window=$(wait_for xdotool search --onlyvisible --pid "$!" --name '^Playback reference$' | head -1) ||
  fail "the reference's window did not show"

press() { # window, x y
  # shellcheck disable=SC2086 # the point is two numbers
  xdotool mousemove --window "$1" $2 click 1
}
silent_after_pause() { # window, x y of the pause control
  press "$1" "$2"
  sleep 1
}
first_sound() { # window, x y
  # shellcheck disable=SC2086 # the point is two numbers
  bench/first_sound.py "$monitor" xdotool mousemove --window "$1" $2 click 1
}
ours=()
bare=()
for round in $(seq "$rounds"); do
  ours+=("$(first_sound "$main" "$play_point")")
  silent_after_pause "$main" "$(pause_point)"
  bare+=("$(first_sound "$reference_window" "200 150")")
  silent_after_pause "$reference_window" "200 150"
  echo "round $round: ours ${ours[-1]} ms, bare page ${bare[-1]} ms"
done
python3 - "${ours[*]}" "${bare[*]}" "$(stat -c %s "$wav")" "$(cut -d' ' -f1-3 /proc/loadavg)" <<'PY'
import statistics, sys
size, load = int(sys.argv[3]), sys.argv[4]
contenders = {"ours": sys.argv[1].split(), "bare page": sys.argv[2].split()}
print(f"press to first sound, WAV of {size / 1e6:.1f} MB, load average {load}")
medians = {}
for name, values in contenders.items():
    heard = [int(v) for v in values if v != "none"]
    medians[name] = statistics.median(heard) if heard else None
    print(f"  {name}: first press {values[0]} ms, median of {len(values)} {medians[name]} ms ({len(values) - len(heard)} silent)")
if medians["ours"] and medians["bare page"]:
    print(f"  x_reference (ours / bare page) {medians['ours'] / medians['bare page']:.2f}")
PY
stop_app
