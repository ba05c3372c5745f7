#!/usr/bin/env bash
# Signing in on the desktop as users do, under a real display (Xvfb in CI), against the local
# service double. The e-mail button opens the website's sign-in in the system browser: here a
# stand-in for browser and website that signs the double's development account in and opens the
# mervalo: link the website ends with through the desktop's handler, which is a second launch of
# the application. The second launch hands the link to the running instance, whose page takes the
# session. The session is then found only in the core's sealed secure settings: no file in the
# user's folders holds its tokens in the clear, and a restart is still signed in.
set -euo pipefail
app="$MERVALO_BUILD_DIR/tests/mervalo-on-double"
cli="$MERVALO_BUILD_DIR/tools/mervalo-cli"
double_dir="$MERVALO_SOURCE_DIR/tools/service-double"
port=${MERVALO_TEST_DOUBLE_PORT:?set by the build}
double_url="http://127.0.0.1:$port"
if [ -z "${DISPLAY:-}" ] || [ "${MERVALO_TEST_KEYRING:-}" != 1 ] || [ ! -x "$app" ]; then
  echo "desktop_sign_in: no display, no test keyring or no build against the service double, skipped"
  exit 0
fi
test_name=desktop_sign_in
# shellcheck source=support/desktop.sh
source "$(dirname "$0")/support/desktop.sh"
user_folders=("$work/home" "$work/config" "$work/share" "$work/cache" "$work/data")
mkdir -p "${user_folders[@]}" "$work/share/applications" "$work/runtime"
chmod 700 "$work/runtime"
export NO_AT_BRIDGE=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
  XDG_DATA_HOME="$work/share" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" MERVALO_DATA_DIR="$work/data"

# The double, with its development account.
(cd "$double_dir" && npm run build --silent) || fail "the service double did not build"
node "$double_dir/dist/src/main.js" --port "$port" --seed dev >"$work/double.log" 2>&1 &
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

start_app
wait_for in_log deep_link_listeners_ready >/dev/null || fail "the page did not start listening for links"

# The sign-in screen's second control is the e-mail button: the keyboard reaches it as a user's
# would, from a click on the page's empty corner. The page may still be settling who is signed in,
# so this is done again until the press is taken.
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
echo "desktop_sign_in: the website's link, through a second launch, signed the page in"

# A restart finds the session in the secure settings and goes on signed in.
stop_app
curl -sf -X DELETE "$double_url/__control/requests" >/dev/null
start_app
signed_in_requests() {
  double_requests | python3 -c '
import json, sys
print(sum(1 for r in json.load(sys.stdin)["requests"] if r["user_id"] and r["status"] == 200) or "")'
}
wait_for signed_in_requests >/dev/null || fail "after a restart the page made no signed-in request"
stop_app
echo "desktop_sign_in: a restart stays signed in"

# The session is in the sealed secure settings, readable only through the core with the user's key,
# and its tokens are nowhere in the clear: not in the page's storage, caches, logs or database.
answer=$("$cli" invoke get_secure_auth_setting '{"key":"sb-127-auth-token"}') || fail "the secure settings hold no session: $answer"
python3 - "$answer" "${user_folders[@]}" <<'PY' || fail "the session is kept in the clear"
import json, os, sys
session = json.loads(json.loads(sys.argv[1])["value"])
assert session["user"]["email"] == "dev@mervalo.local", session["user"]["email"]
secrets = [session["access_token"], session["refresh_token"]]
forms = [form for secret in secrets for form in (secret.encode(), secret.encode("utf-16-le"))]
for folder in sys.argv[2:]:
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as file:
                content = file.read()
            if any(form in content for form in forms):
                sys.exit(f"a token of the session is in {path}")
PY
echo "desktop_sign_in: the session lives only in the sealed secure settings"
