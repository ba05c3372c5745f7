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
play_tone mervalo_speakers 440 $((seconds + 30))
play_tone mervalo_mic_feed 1000 $((seconds + 30))
"$build/bench/bench_recording_cost"
