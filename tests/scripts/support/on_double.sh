# Sourced by the desktop script tests that run this build against the service double, after they
# set `test_name` and `needs` (for support/desktop.sh, which this sources unless they did): private
# user folders, a desktop on which the system browser ends the website's e-mail sign-in by opening
# its mervalo: link through a second launch of this build, the double with its development
# account, and starting, stopping and signing in the application (the build's own, unless `app`
# names a copy). `start_on_double` is the whole opening: the double, the application, the sign-in.
# shellcheck source=desktop.sh
[ -n "${work:-}" ] || source "$(dirname "${BASH_SOURCE[0]}")/desktop.sh"
app="${app:-$MERVALO_BUILD_DIR/tests/mervalo-on-double}"
double_dir="$MERVALO_SOURCE_DIR/tools/service-double"
port=${MERVALO_TEST_DOUBLE_PORT:?set by the build}
double_url="http://127.0.0.1:$port"
user_folders=("$work/home" "$work/config" "$work/share" "$work/cache" "$work/data")
mkdir -p "${user_folders[@]}" "$work/share/applications" "$work/runtime"
chmod 700 "$work/runtime"
export NO_AT_BRIDGE=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
  XDG_DATA_HOME="$work/share" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" MERVALO_DATA_DIR="$work/data"

# The user's desktop: a browser for web addresses, and this build as the handler of mervalo: links.
# The website's e-mail sign-in ends by opening a link that carries the new session's tokens.
cat >"$work/browser" <<'BROWSER'
#!/usr/bin/env bash
set -euo pipefail
echo "$1" >>"$MERVALO_TEST_WORK/browser-visits"
exec gio open "$("$MERVALO_SOURCE_DIR/scripts/dev-sign-in.sh" --print-link)"
BROWSER
chmod +x "$work/browser"
export MERVALO_TEST_WORK="$work" MERVALO_DOUBLE_PORT="$port"
desktop_entry() { # file name, program, handled schemes
  printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s %%u\nMimeType=%s\n' "$1" "$2" "$3" >"$work/share/applications/$1.desktop"
}
desktop_entry test-browser "$work/browser" 'x-scheme-handler/http;x-scheme-handler/https;'
desktop_entry mervalo-on-double "$app" 'x-scheme-handler/mervalo;'
cat >"$work/config/mimeapps.list" <<EOF
[Default Applications]
x-scheme-handler/http=test-browser.desktop
x-scheme-handler/https=test-browser.desktop
x-scheme-handler/mervalo=mervalo-on-double.desktop
EOF

# The double, with its development account; arguments are the double's own (its clock, its update files).
# The tests running side by side share the one double of the source tree: the first to come builds
# it, holding its lock, and leaves a stamp; the others find it built, and it is built again only when
# a file of its own, or the page's lists of record values that it runs on, is newer than the stamp. A
# double holds the lock shared while it reads its files, so that no build (this or `make run`'s)
# rewrites them under it.
build_double() {
  local stamp="$double_dir/dist/.built"
  mkdir -p "$double_dir/dist"
  (
    flock 9
    if [ -e "$stamp" ] && [ -z "$(find "$double_dir" "$MERVALO_SOURCE_DIR/ui/base/api/record-lists.ts" \
      \( -path "$double_dir/node_modules" -o -path "$double_dir/dist" \) -prune -o -type f -newer "$stamp" -print -quit)" ]; then
      exit 0
    fi
    rm -f "$stamp"
    (cd "$double_dir" && npm run build --silent) && touch "$stamp"
  ) 9>"$double_dir/dist/.build.lock"
}

start_double() {
  build_double || fail "the service double did not build"
  local reading
  exec {reading}>>"$double_dir/dist/.build.lock"
  flock -s "$reading"
  node "$double_dir/dist/tools/service-double/src/main.js" --port "$port" --seed dev "$@" >"$work/double.log" 2>&1 {reading}>&- &
  helper_pids+=($!)
  wait_for curl -sf "$double_url/__control/health" >/dev/null || fail "the service double did not start on port $port"
  exec {reading}>&-
}

# The id of the meeting that the recording session became, once the service finalised it.
finalized_meeting() { # session id
  python3 - "$1" "$double_url" <<'PY'
import json, sys, urllib.request
session, base = sys.argv[1], sys.argv[2]
get = lambda path: json.load(urllib.request.urlopen(base + "/__control" + path))
meeting = next((m["id"] for m in get("/tables/meetings")["rows"] if m["client_meeting_id"] == session), None)
finalized = any(r["status"] == 200 and r["path"] == f"/v1/meetings/{meeting}/finalize" for r in get("/requests")["requests"])
print(meeting if meeting and finalized else "")
PY
}

# The double's control interface: seeds, faults, statuses, its tables and the requests it took.
control() { # method, path, [JSON body]
  curl -sf -X "$1" -H 'Content-Type: application/json' ${3:+-d "$3"} "$double_url/__control$2"
}
double_requests() { control GET /requests; }

start_app() {
  env "${probe_environment[@]}" "$app" >"$work/app.log" 2>&1 &
  app_pid=$!
  main=$(wait_for xdotool search --onlyvisible --pid "$app_pid" --name '^Mervalo$' | head -1) || fail "the main window did not show"
}

stop_app() {
  kill -TERM "$app_pid"
  local status=0
  wait "$app_pid" || status=$?
  app_pid=
  [ "$status" -eq 0 ] || fail "the application exited with $status"
}

# Signs the started application in with the e-mail button, as a user does.
sign_in_by_email() {
  wait_for in_log deep_link_listeners_ready >/dev/null || fail "the page did not start listening for links"
  # The page may still be settling who is signed in and lose a press, so the button is pressed again
  # while no press was taken; but only while the sign-in screen still shows it: a press that was
  # taken and logged late must not land on the screens that follow.
  local email_button="כניסה עם אימייל"
  for _ in $(seq 10); do
    control_point button "$email_button" >/dev/null || break
    click_control button "$email_button"
    for _ in $(seq 100); do
      in_log auth_browser_open >/dev/null && break 2
      sleep 0.1
    done
  done
  wait_for in_log "auth_browser_open kind=email" >/dev/null || fail "the e-mail button was not pressed"
  wait_for grep '/signup/?desktop=1$' "$work/browser-visits" >/dev/null || fail "the browser was not sent to the website's sign-in"
  wait_for in_log "deep_link_second_instance_event count=2" >/dev/null || fail "the link did not reach the running instance"
  wait_for in_log "deep_link_signed_in has_session=true" >/dev/null || fail "the page did not sign in"
}

# Whether the page has read the home screen's meetings as the signed-in user.
home_list_read() {
  double_requests | python3 -c '
import json, sys
print(sum(1 for r in json.load(sys.stdin)["requests"]
          if r["user_id"] and r["path"].endswith("/meetings") and r["method"] == "GET" and r["status"] in (200, 206)) or "")'
}

# The application started and signed in, on its home screen once that has the user's meetings.
start_signed_in() {
  start_app
  sign_in_by_email
  wait_for home_list_read >/dev/null || fail "the home screen did not read the meetings"
}

# The whole opening: the double (with the arguments given), the application, the sign-in.
start_on_double() {
  start_double "$@"
  start_signed_in
}

# The tray menu as a desktop's panel drives it: a click event on the item through its D-Bus menu.
tray_click() { # label
  python3 "$support/tray_menu.py" "$app_pid" "$1" >>"$work/tray.log" 2>&1 || fail "the tray item $1 could not be clicked"
}

# How many times the recorder moved between the states, as the core's console log has it.
recorder_moves() { # from, to
  grep -c "recording_state from=$1 to=$2" "$work/app.log" 2>/dev/null || true
}
# Waits until the recorder has moved between the states that many times by now (once by default).
wait_for_moves() { # from, to, [times]
  moved() { [ "$(recorder_moves "$1" "$2")" -ge "$3" ] && echo moved; }
  wait_for moved "$1" "$2" "${3:-1}" >/dev/null || fail "the recorder never went from $1 to $2 (time ${3:-1})"
}

# Answers once the page has read the meeting's outputs (its summary) from the service.
meeting_outputs_read() { # meeting id
  double_requests | python3 -c '
import json, sys
meeting = sys.argv[1]
print(sum(1 for r in json.load(sys.stdin)["requests"] if r["path"] == "/rest/v1/meeting_outputs" and r["status"] == 200
          and r["query"].get("meeting_id") == "eq." + meeting) or "")' "$1"
}

# A tone played on a sink of the test audio server (the speakers or the microphone's feed).
play_tone() { # sink, frequency, [seconds: 600]
  local file="$work/tone-$2.wav"
  sox -n -r 48000 -c 1 -b 16 "$file" synth "${3:-600}" sine "$2" vol 0.5
  paplay --device="$1" "$file" &
  helper_pids+=($!)
}
