# Sourced by the desktop script tests after they set `test_name` and, in `needs`, what they need
# besides a display: "keyring" (the private test keyring), "pulse" (the test audio server),
# "pulseaudio" (the program, for a daemon of the test's own) and "double" (the build against the
# service double); without one of them the test is skipped. Then: a work folder that goes at exit
# together with the application started into `app_pid` and the helpers listed in `helper_pids`,
# failure reports that show the outputs kept as "$work/*.log", waiting for a condition,
# screenshots, and the page's controls found by what they are and say.
missing=()
[ -n "${DISPLAY:-}" ] || missing+=(display)
for need in ${needs[@]+"${needs[@]}"}; do
  case $need in
    keyring) [ "${MERVALO_TEST_KEYRING:-}" = 1 ] || missing+=("test keyring") ;;
    pulse) [ "${MERVALO_TEST_PULSE:-}" = 1 ] || missing+=("test audio server") ;;
    pulseaudio) command -v pulseaudio >/dev/null || missing+=(PulseAudio) ;;
    double) [ -x "$MERVALO_BUILD_DIR/tests/mervalo-on-double" ] || missing+=("build against the service double") ;;
    *) echo "$test_name: unknown need $need" >&2; exit 1 ;;
  esac
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "$test_name: no $(printf '%s, ' "${missing[@]}" | sed 's/, $//'), skipped"
  exit 0
fi

support=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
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

# Retries the command until it succeeds, for up to 60 s by the clock (or `wait_limit` seconds,
# given before the call, for a state that takes longer to come); prints its output once it
# succeeds. The tries come every 0.1 s at first and further apart as the wait goes on (every 0.5 s
# from 5 s on), so that a long wait on a busy machine starts a few dozen probes, not hundreds.
# Windows are looked up by the process that owns them: other tests may show windows of the same
# title at once.
wait_for() {
  local output now started=${EPOCHREALTIME/[.,]/} limit=$((${wait_limit:-60} * 1000000))
  while :; do
    if output=$("$@" 2>/dev/null) && [ -n "$output" ]; then
      echo "$output"
      return 0
    fi
    now=${EPOCHREALTIME/[.,]/}
    [ $((now - started)) -lt "$limit" ] || return 1
    if [ $((now - started)) -lt 5000000 ]; then sleep 0.1; else sleep 0.5; fi
  done
}

# Screenshots for a person to look at, in $MERVALO_SCREENSHOT_DIR (ui/test-screenshots by default).
shots=${MERVALO_SCREENSHOT_DIR:-$MERVALO_SOURCE_DIR/ui/test-screenshots}
screenshot() { # name, [window: the main one]
  mkdir -p "$shots"
  xwd -silent -id "${2:-$main}" >"$work/shot.xwd" && python3 "$support/xwd_to_png.py" "$work/shot.xwd" "$shots/desktop-$1.png"
}

# A visible window of the application's with a title, besides the main one: a dialog, the widget.
other_window() {
  local window name
  for window in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
    name=$(xdotool getwindowname "$window")
    [ "$window" != "$main" ] && [ -n "$name" ] && [ "$name" != Mervalo ] && echo "$window" && return 0
  done
  return 1
}

# The application loads the page probe (support/page_probe.cpp) when started with this environment.
probe_environment=(GTK_MODULES="${MERVALO_PAGE_PROBE:-}" MERVALO_PAGE_PROBE_DIR="$work")

# Where the page in a window (the main one unless named) shows its control of that ARIA role whose
# name is, or begins with, the one given: "x y" in the window's pixels, once it is there with
# nothing over it. Gives up after 60 s, saying what was in the way.
control_point() { # role, name, [window]
  python3 - "$work/$app_pid.sock" "${3:-$main}" "$1" "$2" <<'PY'
import re, socket, sys, time
path, window, role, name = sys.argv[1:]
answer, deadline = "", time.monotonic() + 60
while time.monotonic() < deadline:
    try:
        with socket.socket(socket.AF_UNIX) as probe:
            probe.settimeout(10)
            probe.connect(path)
            probe.sendall(f"{window}\t{role}\t{name}\n".encode())
            answer = probe.makefile().readline().strip()
    except OSError as error:
        answer = f"no page probe ({error})"
    if re.fullmatch(r"-?\d+ -?\d+", answer):
        print(answer)
        sys.exit(0)
    time.sleep(0.1)
sys.exit(f"the {role} \"{name}\": {answer or 'no answer'}")
PY
}

# Asks the page probe to do something to the page in a window (the main one unless named), such as
# "reload" (holding the pages from the load's start) and "release": its answer.
page_probe() { # request, [window]
  python3 - "$work/$app_pid.sock" "${2:-$main}" "$1" <<'PY'
import socket, sys
path, window, request = sys.argv[1:]
with socket.socket(socket.AF_UNIX) as probe:
    probe.settimeout(60)
    probe.connect(path)
    probe.sendall(f"{window}\t{request}\n".encode())
    print(probe.makefile().readline().strip())
PY
}

# Clicks a control of the page as a user does, once it is there and nothing lies over it.
click_control() { # role, name, [window]
  local point
  point=$(control_point "$@") || fail "no $1 \"$2\" to click"
  # shellcheck disable=SC2086 # the point is two numbers
  xdotool mousemove --window "${3:-$main}" $point sleep 0.2 click 1
}
