#!/usr/bin/env bash
# Measures how long a recording takes to start (bench_start_recording) against a private
# PulseAudio daemon, the one the tests use, beside the plain libpulse opens of the same two
# streams, with a tone playing into the microphone for its level. Usage:
# bench/start_recording.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
# shellcheck source=private_pulse.sh
source bench/private_pulse.sh
build_with_private_pulse "$build" bench_start_recording
play_tone mervalo_mic_feed 1000 120
"$build/bench/bench_start_recording"
