# Sourced by the desktop script tests after they set `test_name`: a work folder that goes at exit
# together with the application started into `app_pid` and the helpers listed in `helper_pids`,
# failure reports that show the outputs kept as "$work/*.log", and waiting for a condition.
work=$(mktemp -d "/tmp/mervalo-$test_name-XXXXXX")
app_pid=
helper_pids=()
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  local helper
  for helper in "${helper_pids[@]}"; do
    kill "$helper" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "$test_name: $*" >&2
  local output
  for output in "$work"/*.log; do
    [ -f "$output" ] && sed "s/^/  $(basename "$output" .log): /" "$output" >&2
  done
  exit 1
}

# The first line of the log file in the data folder "$work/data" that holds the pattern.
in_log() { grep -m1 -- "$1" "$work"/data/logs/mervalo-*.log 2>/dev/null; }

# Retries the command every 0.1 s for up to 60 s; prints its output once it succeeds. Windows are
# looked up by the process that owns them: other tests may show windows of the same title at once.
wait_for() {
  local output
  for _ in $(seq 600); do
    if output=$("$@" 2>/dev/null) && [ -n "$output" ]; then
      echo "$output"
      return 0
    fi
    sleep 0.1
  done
  return 1
}
