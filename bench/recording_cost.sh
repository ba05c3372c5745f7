#!/usr/bin/env bash
# Measures what a recording costs (bench_recording_cost) against a private PulseAudio daemon, the
# one the tests use, with a tone playing into the speakers and another into the microphone so
# that the chunks hold sound. Usage: bench/recording_cost.sh [build folder]
# (MERVALO_BENCH_SECONDS shortens the minute.)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
seconds=${MERVALO_BENCH_SECONDS:-60}
# shellcheck source=private_pulse.sh
source bench/private_pulse.sh
build_with_private_pulse "$build" bench_recording_cost

# Longer than the measurement with its settling and stopping.
play_tone() {
  local sink=$1 frequency=$2 file="$test_services_dir/tone-$2.wav"
  sox -n -r 48000 -c 1 -b 16 "$file" synth $((seconds + 30)) sine "$frequency" vol 0.5
  paplay --device="$sink" "$file" &
  test_service_cleanups+=("kill $! 2>/dev/null; wait $! 2>/dev/null")
}
play_tone mervalo_speakers 440
play_tone mervalo_mic_feed 1000
"$build/bench/bench_recording_cost"
