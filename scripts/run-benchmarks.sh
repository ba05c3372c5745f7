#!/usr/bin/env bash
# Runs every benchmark program of a build folder; each compares our code with a reference that does
# the same work in the same run. The machine may be shared: the load is printed with the figures.
set -euo pipefail
build=${1:-build/release}
cmake -S . -B "$build" -DMERVALO_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
load() { echo "== load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"; }
load
# The programs run beside the private services of the tests (a display, a keyring, an audio
# server); a program that needs a set-up of its own is run by its script below.
(
  # shellcheck source=test-services.sh
  source scripts/test-services.sh
  for program in "$build"/bench/bench_*; do
    [ -x "$program" ] || continue
    name=${program##*/bench_}
    [ -x "bench/$name.sh" ] && continue
    echo "== ${program##*/}"
    "$program"
  done
)
# Benchmarks of whole processes (a thread's CPU time, read from /proc) are scripts.
for script in bench/*.sh; do
  [ -x "$script" ] || continue
  echo "== ${script##*/}"
  "$script" "$build"
done
load
