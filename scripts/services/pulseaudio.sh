# Sourced by test-services.sh: a private PulseAudio daemon for this test run, with null sinks
# as speakers and remapped null-sink monitors as microphones, so tests play known sounds and
# capture them back. Exports PULSE_SERVER and MERVALO_TEST_PULSE=1 when the daemon answers.
#
# Run as a program (`pulseaudio.sh FOLDER MODULE_SCRIPT`), it runs one more daemon in the
# foreground, its state in FOLDER: for tests that disturb the server (switch or unload its
# outputs, restart it), which must not upset the tests sharing the run's daemon.

# Replaces the shell with a daemon kept in the folder, configured by the module script alone.
# It stays off the session's D-Bus, where a second daemon would find the server's name taken
# and quit.
# Without shared memory: this daemon's accounting of the memory its clients share with it trips its
# own assertion and aborts when players are stopped mid-stream, run after run, taking every audio
# test after it down; over the socket the same audio arrives the same.
run_private_pulseaudio() {
  local dir=$1 config=$2
  mkdir -p "$dir/runtime" "$dir/home" "$dir/state"
  export HOME="$dir/home" PULSE_RUNTIME_PATH="$dir/runtime" PULSE_STATE_PATH="$dir/state" XDG_RUNTIME_DIR="$dir/runtime"
  unset DBUS_SESSION_BUS_ADDRESS DISPLAY
  exec pulseaudio -n --daemonize=no --disable-shm=true --exit-idle-time=-1 --system=false --disallow-exit --disallow-module-loading=false \
    --use-pid-file=false --realtime=false --high-priority=false --log-target=file:"$dir/daemon.log" -F "$config"
}

start_test_pulseaudio() {
  local dir="$test_services_dir/pulse"
  local socket="$dir/native"
  command -v pulseaudio >/dev/null 2>&1 || { echo "pulseaudio: not installed, audio server tests will skip"; return 0; }
  mkdir -p "$dir"
  cat >"$dir/mervalo.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$socket
load-module module-null-sink sink_name=mervalo_speakers sink_properties=device.description=MervaloSpeakers rate=48000 channels=2
# Each microphone is fed by a null sink of its own: what is played there is what it hears.
load-module module-null-sink sink_name=mervalo_mic_feed sink_properties=device.description=MervaloMicFeed rate=48000 channels=1
load-module module-remap-source source_name=mervalo_mic master=mervalo_mic_feed.monitor source_properties=device.description=MervaloMic
load-module module-null-sink sink_name=mervalo_switch_a_feed sink_properties=device.description=MervaloSwitchAFeed rate=48000 channels=1
load-module module-remap-source source_name=mervalo_switch_a master=mervalo_switch_a_feed.monitor source_properties=device.description=MervaloSwitchA
load-module module-null-sink sink_name=mervalo_switch_b_feed sink_properties=device.description=MervaloSwitchBFeed rate=44100 channels=1
load-module module-remap-source source_name=mervalo_switch_b master=mervalo_switch_b_feed.monitor source_properties=device.description=MervaloSwitchB
# The level probe's tests play into a microphone of their own, so the capture tests' tones stay clean.
load-module module-null-sink sink_name=mervalo_probe_feed sink_properties=device.description=MervaloProbeFeed rate=48000 channels=1
load-module module-remap-source source_name=mervalo_probe_mic master=mervalo_probe_feed.monitor source_properties=device.description=MervaloProbeMic
set-default-sink mervalo_speakers
set-default-source mervalo_mic
PA
  (run_private_pulseaudio "$dir" "$dir/mervalo.pa") </dev/null >/dev/null 2>&1 &
  local pid=$!
  test_service_cleanups+=("kill $pid 2>/dev/null; wait $pid 2>/dev/null")
  local tries
  for tries in $(seq 1 100); do
    if PULSE_SERVER="unix:$socket" pactl info >/dev/null 2>&1; then
      export PULSE_SERVER="unix:$socket"
      export MERVALO_TEST_PULSE=1
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "pulseaudio: the test daemon did not start, audio server tests will skip (see $dir/daemon.log)"
  tail -n 20 "$dir/daemon.log" 2>/dev/null || true
}
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  run_private_pulseaudio "$@"
  exit 1
fi
start_test_pulseaudio
