#!/usr/bin/env bash
# Measures the idle cost of capture (bench_capture_idle_cost) against a private PulseAudio
# daemon, the one the tests use. Usage: bench/capture_idle_cost.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
# shellcheck source=private_pulse.sh
source bench/private_pulse.sh
build_with_private_pulse "$build" bench_capture_idle_cost
"$build/bench/bench_capture_idle_cost"
