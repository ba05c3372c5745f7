# Sourced by scripts/test-services.sh: a virtual X display on a free number for the tests that
# open real windows. Exports DISPLAY.
if command -v Xvfb >/dev/null 2>&1; then
  display_file="$test_services_dir/display"
  # -noreset: an X server resets itself when its last client leaves, and a client that connects
  # meanwhile is cut off; tests that open and close connections in turn would fail by chance.
  # -r: no key repeat. A test presses a key and releases it a moment later; on a loaded machine the
  # release can reach the server after its repeat delay (660 ms), and the key then repeats as if
  # held, one step along a slider becoming several.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset -r 3>"$display_file" >"$test_services_dir/xvfb.log" 2>&1 &
  display_pid=$!
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done
  if [ -s "$display_file" ]; then
    export DISPLAY=":$(tr -d '[:space:]' <"$display_file")"
    test_service_cleanups+=("kill $display_pid")
  else
    echo "display.sh: Xvfb did not start" >&2
    kill "$display_pid" 2>/dev/null || true
  fi
fi
