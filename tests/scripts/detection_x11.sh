#!/usr/bin/env bash
# Meeting detection against a real X server of its own: the X11 window list reads the titles a
# client sets, and a process named like the Zoom client plus a Zoom meeting window make
# `mervalo-cli watch-meetings` announce the meeting after its 8 seconds on screen.
set -euo pipefail
build=${MERVALO_BUILD_DIR:?}
source_dir=${MERVALO_SOURCE_DIR:?}
work=$(mktemp -d /tmp/mervalo-detection-x11-XXXXXX)
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# wait_for <seconds> <command...>: polls every 0.2 s.
wait_for() {
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 800x600x24 3>"$work/display" 2>"$work/xvfb.log" &
started+=($!)
wait_for 20 test -s "$work/display" || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
display=":$(tr -d '\n' <"$work/display")"

echo "== the X11 window list on $display"
MERVALO_X11_TEST_DISPLAY=$display "$build/tests/test_detection" --gtest_filter='X11WindowListOnDisplay.*' --gtest_brief=1

echo "== a Zoom meeting is announced"
cp "$(command -v sleep)" "$work/zoom"
"$work/zoom" 600 &
started+=($!)
DISPLAY=$display python3 "$source_dir/tests/scripts/x11_test_client.py" --class zoom --extra 20 "Weekly sync - Zoom Meeting" >"$work/client.out" &
started+=($!)
wait_for 20 grep -q ready "$work/client.out" || { echo "the X client did not start"; exit 1; }

begin=$SECONDS
env -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE DISPLAY="$display" "$build/tools/mervalo-cli" watch-meetings --seconds 120 >"$work/events" &
started+=($!)
detected='^{"event":"mervalo://meeting-detected",'
if ! wait_for 60 grep -q "$detected" "$work/events"; then
  echo "no meeting-detected event; the watcher printed:"; cat "$work/events"; exit 1
fi
elapsed=$((SECONDS - begin))
event=$(grep -m1 "$detected" "$work/events")
echo "$event (after ${elapsed} s)"

# Seen at the first pass (2 s), announced at least 8 s later.
((elapsed >= 9)) || { echo "announced too early: ${elapsed} s"; exit 1; }
python3 - "$event" <<'PY'
import json, sys
event = json.loads(sys.argv[1])["payload"]
candidate = event["candidate"]
expected = {"platform": "zoom", "source": "zoom", "display_name": "Zoom", "meeting_key": "zoom",
            "suggested_title": "Weekly sync - Zoom Meeting", "supports_process_loopback": True}
wrong = {k: (candidate.get(k), v) for k, v in expected.items() if candidate.get(k) != v}
if wrong or event["mode"] != "ask" or event["countdownSeconds"] != 0:
    sys.exit(f"unexpected payload: {wrong or event}")
PY
[ "$(grep -c "$detected" "$work/events")" -eq 1 ] || { echo "announced more than once"; exit 1; }
echo "ok"
