#!/usr/bin/env bash
# Idle cost of meeting detection: the CPU time of the detection thread of `mervalo-cli
# watch-meetings` (signed in, no meeting) over 120 s with the X server's time answering it, on a
# private X display with a few hundred processes and windows, read from /proc (the first scan,
# which reads every window, included). Then a scan at rest and a first scan, each beside a bare
# lister of the same windows and processes (bench_detection_idle_cost), on the same display. The
# whole application's goal at rest is under 0.15% of one core.
#   bench/detection_idle_cost.sh [build folder]     (MERVALO_BENCH_SECONDS shortens the run)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
seconds=${MERVALO_BENCH_SECONDS:-120}
processes=300
windows=300
[ -x "$build/tools/mervalo-cli" ] || { echo "build $build first"; exit 1; }

work=$(mktemp -d /tmp/mervalo-detection-bench-XXXXXX)
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -nolisten tcp 3>"$work/display" 2>/dev/null &
x_server=$!
started+=($x_server)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(tr -d '\n' <"$work/display")"

# Ordinary programs, and a browser so that the meeting rules are tried on every window.
cp "$(command -v sleep)" "$work/chromium"
"$work/chromium" 100000 &
started+=($!)
for i in $(seq "$processes"); do
  sleep 100000 &
  started+=($!)
done
DISPLAY=$display python3 tests/scripts/x11_test_client.py --extra "$windows" >"$work/client.out" &
started+=($!)
for _ in $(seq 100); do grep -q ready "$work/client.out" 2>/dev/null && break; sleep 0.1; done

env -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE DISPLAY="$display" "$build/tools/mervalo-cli" watch-meetings --seconds $((seconds + 10)) >"$work/events" &
watcher=$!
started+=($watcher)

# The kernel keeps 15 bytes of a thread name.
thread=""
for _ in $(seq 100); do
  for task in /proc/$watcher/task/*; do
    [ "$(cat "$task/comm" 2>/dev/null)" = "mervalo-detecti" ] && thread=$task
  done
  [ -n "$thread" ] && break
  sleep 0.1
done
[ -n "$thread" ] || { echo "detection thread not found"; exit 1; }

# Nanoseconds on the CPU. The X server answers nobody else meanwhile: its time is detection's.
cpu_ns() { cut -d' ' -f1 "$1/schedstat"; }
before=$(cpu_ns "$thread")
x_before=$(cpu_ns "/proc/$x_server")
sleep "$seconds"
after=$(cpu_ns "$thread")
x_after=$(cpu_ns "/proc/$x_server")

running=(/proc/[0-9]*)
listed=${#running[@]}
python3 - "$before" "$after" "$x_before" "$x_after" "$seconds" "$listed" "$windows" <<'PY'
import sys
before, after, x_before, x_after, seconds, listed, windows = (int(v) for v in sys.argv[1:])
share = (after - before) / (seconds * 1e9) * 100
x_share = (x_after - x_before) / (seconds * 1e9) * 100
print(f"detection, idle and signed in, over {seconds} s ({listed} processes, {windows + 1} windows): "
      f"{share + x_share:.3f}% of one core = thread {share:.3f}% + X server {x_share:.3f}%")
print(f"goal for the whole idle application: under 0.150%   x_goal {(share + x_share) / 0.15:.2f}")
PY
MERVALO_BENCH_X_SERVER_PID=$x_server DISPLAY=$display "$build/bench/bench_detection_idle_cost"
