#!/usr/bin/env bash
# Builds the detection tests with ThreadSanitizer in a build folder of their own and runs them:
# the detection thread races the commands that share its state.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/tsan}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DMERVALO_SANITIZE=thread -DMERVALO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-6}" --target test_detection
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" "$build/tests/test_detection" "${@:2}"
