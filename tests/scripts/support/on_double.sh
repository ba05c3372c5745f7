# Sourced by the desktop script tests that run this build against the service double, after
# support/desktop.sh: private user folders, the double with its development account (extra
# arguments of the double in `double_arguments`), a desktop on which the system browser ends the
# website's e-mail sign-in by opening its mervalo: link through a second launch of this build, and
# starting, stopping and signing in the application (the build's own, unless `app` names a copy).
app="${app:-$MERVALO_BUILD_DIR/tests/mervalo-on-double}"
double_dir="$MERVALO_SOURCE_DIR/tools/service-double"
port=${MERVALO_TEST_DOUBLE_PORT:?set by the build}
double_url="http://127.0.0.1:$port"
user_folders=("$work/home" "$work/config" "$work/share" "$work/cache" "$work/data")
mkdir -p "${user_folders[@]}" "$work/share/applications" "$work/runtime"
chmod 700 "$work/runtime"
export NO_AT_BRIDGE=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
  XDG_DATA_HOME="$work/share" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" MERVALO_DATA_DIR="$work/data"

# The double, with its development account.
(cd "$double_dir" && npm run build --silent) || fail "the service double did not build"
node "$double_dir/dist/src/main.js" --port "$port" --seed dev ${double_arguments[@]+"${double_arguments[@]}"} >"$work/double.log" 2>&1 &
helper_pids+=($!)
wait_for curl -sf "$double_url/__control/health" >/dev/null || fail "the service double did not start on port $port"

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

double_requests() { curl -sf "$double_url/__control/requests"; }

start_app() {
  "$app" >"$work/app.log" 2>&1 &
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
  # The sign-in screen's second control is the e-mail button: the keyboard reaches it as a user's
  # would, from a click on the page's empty corner. The page may still be settling who is signed
  # in, so this is done again until the press is taken.
  for _ in $(seq 20); do
    xdotool windowfocus --sync "$main" mousemove --window "$main" 5 5 click 1 key Tab Tab Return
    for _ in $(seq 20); do
      in_log auth_browser_open >/dev/null && break 2
      sleep 0.1
    done
  done
  in_log "auth_browser_open kind=email" >/dev/null || fail "the e-mail button was not pressed"
  wait_for grep '/signup/?desktop=1$' "$work/browser-visits" >/dev/null || fail "the browser was not sent to the website's sign-in"
  wait_for in_log "deep_link_second_instance_event count=2" >/dev/null || fail "the link did not reach the running instance"
  wait_for in_log "deep_link_signed_in has_session=true" >/dev/null || fail "the page did not sign in"
}
