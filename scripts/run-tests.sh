#!/usr/bin/env bash
# Builds the sanitizer configuration, starts the services the tests use and runs every suite.
# The last line is "N passed, N failed" over all suites.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=build/asan
results=$build/test-results
jobs=$(nproc)

passed=0
failed=0
# The wall time of each stage, printed above the counts.
stage_times=()
stage_started=$SECONDS
run_started=$SECONDS
minutes() { printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); }
stage_done() { stage_times+=("$1 $(minutes $((SECONDS - stage_started)))"); stage_started=$SECONDS; }
summary() {
  local stage
  for stage in "${stage_times[@]}"; do echo "  $stage"; done
  echo "wall time $(minutes $((SECONDS - run_started))) on $jobs processors"
  echo "$passed passed, $failed failed"
}

# The tests' own build: the benchmarks are built and run by `make bench`, not here. Line tables
# (-g1) are all that the sanitizers' reports need, and they compile a quarter faster than full
# debugging information. The application's sources compile in batches (cmake/batches.cmake),
# which reads each heavy header once per batch rather than once per file.
if ! cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DMERVALO_SANITIZE=address,undefined -DMERVALO_BUILD_BENCHMARKS=OFF -DMERVALO_BATCH_SIZE=8; then
  echo "configure failed"; failed=1; stage_done build; summary; exit 1
fi
# Beside it, `make run`'s development build as its desktop test starts it (the test's own folder and
# the double's port, which apart.py gives it alone): inside the test, it would be the last test to end.
port=$(sed -n 's/^MERVALO_TEST_DOUBLE_PORT:[A-Z]*=//p' "$build/CMakeCache.txt")
MERVALO_BUILD_DIR="$root/$build" MERVALO_SOURCE_DIR="$root" MERVALO_TEST_DOUBLE_PORT="$port" JOBS="$jobs" \
  python3 tests/scripts/support/apart.py "$root" "$port" tests/scripts/support/make_run_build.sh &
make_run_build=$!
cmake --build "$build" -j "$jobs"
tests_built=$?
wait "$make_run_build"
make_run_built=$?
if [ "$tests_built" -ne 0 ] || [ "$make_run_built" -ne 0 ]; then
  [ "$tests_built" -eq 0 ] || echo "build failed"
  [ "$make_run_built" -eq 0 ] || echo "make run's build failed"
  failed=1; stage_done build; summary; exit 1
fi
stage_done build
rm -rf "$results"; mkdir -p "$results"

# Real services (audio server, keyring, display) live for this run only.
source scripts/test-services.sh

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# C++ and script tests.
ctest --test-dir "$build" -j "$jobs" --output-on-failure --output-junit "$root/$results/ctest.xml"
read -r total failures < <(python3 - "$results/ctest.xml" <<'PY'
import sys, xml.etree.ElementTree as ET
try:
    suite = ET.parse(sys.argv[1]).getroot()
    skipped = int(suite.get("skipped", 0)) + int(suite.get("disabled", 0))
    print(int(suite.get("tests", 0)) - skipped, int(suite.get("failures", 0)) + int(suite.get("errors", 0)))
except Exception:
    print(0, 1)
PY
)
passed=$((passed + total - failures)); failed=$((failed + failures))
stage_done "C++ and script tests"

# Interface tests. The desktop road of the page's requests runs through this build's command-line core.
export MERVALO_CLI="$root/$build/tools/mervalo-cli"
(cd ui && npx vitest run --reporter=default --reporter=json --outputFile="$root/$results/vitest.json")
read -r ui_passed ui_failed < <(node -e '
  try { const r = require(process.argv[1]); console.log(r.numPassedTests, r.numFailedTests + (r.success ? 0 : r.numFailedTestSuites)); }
  catch { console.log(0, 1); }' "$root/$results/vitest.json")
passed=$((passed + ui_passed)); failed=$((failed + ui_failed))
stage_done "interface tests"

# Contract tests of the service double. The client library leaves a disconnect timer running, hence
# --test-force-exit, which also cuts file reporters short: the counts are read from the printed summary.
double_log="$root/$results/service-double.txt"
(cd tools/service-double && npx tsc -p tsconfig.json && node --test --test-force-exit --test-reporter=spec dist/tools/service-double/test/*.test.js) | tee "$double_log"
read -r double_passed double_failed < <(awk '/^ℹ pass /{p=$3} /^ℹ fail /{f=$3} END{if (p == "") print 0, 1; else print p, f}' "$double_log")
passed=$((passed + double_passed)); failed=$((failed + double_failed))
stage_done "double tests"

summary
[ "$failed" -eq 0 ]
