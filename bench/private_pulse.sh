# Sourced by the benchmark scripts (not run by itself): builds one benchmark program and starts
# the private PulseAudio daemon the tests use, stopped again when the script exits; plays tones
# into its sinks. Usage: build_with_private_pulse BUILD_FOLDER TARGET
build_with_private_pulse() {
  local build=$1 target=$2
  cmake -S . -B "$build" -DMERVALO_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build "$build" -j "$(nproc)" --target "$target"
  test_services_dir=$(mktemp -d /tmp/mervalo-bench-XXXXXX)
  test_service_cleanups=()
  trap 'for cleanup in "${test_service_cleanups[@]}"; do eval "$cleanup" || true; done; rm -rf "$test_services_dir"' EXIT
  # shellcheck source=../scripts/services/pulseaudio.sh
  source scripts/services/pulseaudio.sh
  [ "${MERVALO_TEST_PULSE:-}" = 1 ] || { echo "no audio server for the measurement"; exit 1; }
}

# A tone played into a sink of the private daemon for that many seconds, stopped with the daemon.
# Usage: play_tone SINK FREQUENCY SECONDS
play_tone() {
  local sink=$1 frequency=$2 seconds=$3 file="$test_services_dir/tone-$2.wav"
  sox -n -r 48000 -c 1 -b 16 "$file" synth "$seconds" sine "$frequency" vol 0.5
  paplay --device="$sink" "$file" &
  test_service_cleanups+=("kill $! 2>/dev/null; wait $! 2>/dev/null")
}
