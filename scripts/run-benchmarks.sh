#!/usr/bin/env bash
# Runs every benchmark program of a build folder; each compares our code with a reference.
set -euo pipefail
build=${1:-build/release}
cmake -S . -B "$build" -DMERVALO_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
# A program that needs a service of its own (an audio server, a display) is run by its script below.
for program in "$build"/bench/bench_*; do
  [ -x "$program" ] || continue
  name=${program##*/bench_}
  [ -x "bench/$name.sh" ] && continue
  echo "== ${program##*/}"
  "$program"
done
# Benchmarks of whole processes (a thread's CPU time, read from /proc) are scripts.
for script in bench/*.sh; do
  [ -x "$script" ] || continue
  echo "== ${script##*/}"
  "$script" "$build"
done
