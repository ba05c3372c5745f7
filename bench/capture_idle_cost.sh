#!/usr/bin/env bash
# Measures the idle cost of capture (bench_capture_idle_cost) against a private PulseAudio
# daemon, the one the tests use. Usage: bench/capture_idle_cost.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
cmake -S . -B "$build" -DMERVALO_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target bench_capture_idle_cost
test_services_dir=$(mktemp -d /tmp/mervalo-bench-XXXXXX)
test_service_cleanups=()
trap 'for cleanup in "${test_service_cleanups[@]}"; do eval "$cleanup" || true; done; rm -rf "$test_services_dir"' EXIT
# shellcheck source=../scripts/services/pulseaudio.sh
source scripts/services/pulseaudio.sh
[ "${MERVALO_TEST_PULSE:-}" = 1 ] || { echo "no audio server for the measurement"; exit 1; }
"$build/bench/bench_capture_idle_cost"
