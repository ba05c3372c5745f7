# Sourced by test-services.sh: a private session bus with a Secret Service (gnome-keyring) on it,
# unlocked with a throwaway password and keeping its keyrings under $test_services_dir, so tests
# never reach the user's own keyring. Exports DBUS_SESSION_BUS_ADDRESS for every test, and
# MERVALO_TEST_KEYRING=1 once the keyring answers. Other services may reuse the bus.
start_test_keyring() {
  local root="$test_services_dir/keyring"
  mkdir -p "$root/home" "$root/data" "$root/config" "$root/runtime"
  chmod 700 "$root" "$root/runtime"

  local bus
  if ! command -v dbus-daemon >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
    echo "keyring: dbus-daemon or gnome-keyring-daemon missing; Secret Service tests are skipped" >&2
    return 0
  fi
  if ! bus=$(dbus-daemon --session --fork --address="unix:path=$root/bus" --print-address=1 --print-pid=1); then
    echo "keyring: the session bus did not start; Secret Service tests are skipped" >&2
    return 0
  fi
  local bus_address bus_pid
  bus_address=$(sed -n 1p <<<"$bus")
  bus_pid=$(sed -n 2p <<<"$bus")
  # The keyring daemon leaves when its bus goes away.
  test_service_cleanups+=("kill $bus_pid")
  export DBUS_SESSION_BUS_ADDRESS="$bus_address"

  if ! printf '%s' "throwaway-test-keyring" |
    env HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" XDG_RUNTIME_DIR="$root/runtime" \
      gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null; then
    echo "keyring: gnome-keyring-daemon did not start; Secret Service tests are skipped" >&2
    return 0
  fi
  local attempt
  for attempt in $(seq 50); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
      export MERVALO_TEST_KEYRING=1
      return 0
    fi
    sleep 0.1
  done
  echo "keyring: the Secret Service did not appear on the bus; Secret Service tests are skipped" >&2
}
start_test_keyring
