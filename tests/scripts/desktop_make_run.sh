#!/usr/bin/env bash
# `make run` as a first-time user meets it, on the real desktop (Xvfb) with a home folder of its
# own: scripts/run-dev.sh builds the development build (into the test build's "dev-run" folder,
# which the test run builds beside its own build, support/make_run_build.sh, and later runs reuse)
# and starts it beside the service double. Every sign-in button of the
# sign-in page (Google, e-mail, "I already have an account") reaches the signed-in home screen: the
# system browser here only visits the page it is sent to, the double's stand-in for the website and
# the provider, and the double hands the link that the sign-in ends with to the running
# application. Launch at login is registered only when the user turns it on in the run, then with
# the run's own data folder, and nothing else is written to the user's desktop. The terminal shows
# where things are and no information lines.
set -euo pipefail
test_name=desktop_make_run
needs=(keyring)
# shellcheck source=support/on_double.sh
source "$(dirname "$0")/support/on_double.sh"

# A user's desktop as it usually is: folders at their default places under the home folder, a
# browser as the handler of web addresses, and no handler of mervalo: links.
unset XDG_CONFIG_HOME XDG_DATA_HOME
rm "$work/share/applications/mervalo-on-double.desktop"
export XDG_DATA_DIRS="$work/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
printf '[Default Applications]\nx-scheme-handler/http=test-browser.desktop\nx-scheme-handler/https=test-browser.desktop\n' \
  >"$work/share/applications/mimeapps.list"
cat >"$work/browser" <<'BROWSER'
#!/usr/bin/env bash
echo "$1" >>"$MERVALO_TEST_WORK/browser-visits"
curl -sf -o /dev/null "$1"
BROWSER
desktop_files() { find "$HOME/.config/autostart" "$HOME/.local/share/applications" -type f 2>/dev/null || true; }

# One `make run`, until its main window shows; the first one builds what the test run has not.
run_number=0
start_make_run() {
  run_number=$((run_number + 1))
  rm -rf "$work/data"
  env "${probe_environment[@]}" MERVALO_DEV_BUILD_DIR="$MERVALO_BUILD_DIR/dev-run" JOBS=4 \
    "$MERVALO_SOURCE_DIR/scripts/run-dev.sh" >"$work/make-run-$run_number.log" 2>&1 &
  run_pid=$!
  helper_pids+=("$run_pid")
  until app_pid=$(pgrep -P "$run_pid" -x mervalo); do
    kill -0 "$run_pid" 2>/dev/null || fail "make run ended before Mervalo started"
    sleep 0.5
  done
  main=$(wait_for xdotool search --onlyvisible --pid "$app_pid" --name '^Mervalo$' | head -1) || fail "the main window did not show"
}
stop_make_run() {
  kill -TERM "$app_pid"
  wait "$run_pid" || fail "make run ended with $? when Mervalo was closed"
  app_pid=
}

for button in "כניסה עם Google" "כניסה עם אימייל" "כבר יש לכם חשבון?"; do
  start_make_run
  click_control button "$button"
  wait_for home_list_read >/dev/null || fail "$button: the home screen did not read the meetings as the signed-in user"
  [ "$button" = "כבר יש לכם חשבון?" ] || stop_make_run
  echo "desktop_make_run: $button signed in on the home screen"
done
grep -c . "$work/browser-visits" | grep -qx 3 || fail "the browser was not sent to a sign-in page for every button"
grep -q "/auth/v1/authorize?" "$work/browser-visits" && grep -q "/signup/?desktop=1" "$work/browser-visits" &&
  grep -q "/login/?desktop=1" "$work/browser-visits" || fail "the browser visited $(cat "$work/browser-visits")"

# A while on the settings page, which brings the login item in line when it opens: nothing is
# registered until the switch is turned on, and then the entry starts this build on this run's data.
click_control link הגדרות
control_point switch "הפעלת מרוולו עם הדלקת המחשב" >/dev/null || fail "the settings page did not open"
[ -z "$(desktop_files)" ] || fail "the development run wrote to the desktop by itself: $(desktop_files)"
entry="$HOME/.config/autostart/mervalo-development.desktop"
click_control switch "הפעלת מרוולו עם הדלקת המחשב"
wait_for grep -x "Exec=env \"MERVALO_DATA_DIR=$work/data\" \"$MERVALO_BUILD_DIR/dev-run/src/shell/mervalo\" --autostart" "$entry" >/dev/null ||
  fail "turned on, launch at login did not name the run's data folder: $(cat "$entry" 2>&1)"
click_control switch "הפעלת מרוולו עם הדלקת המחשב"
gone() { [ -e "$entry" ] || echo gone; }
wait_for gone >/dev/null || fail "turned off, launch at login kept its entry"
stop_make_run
[ -z "$(desktop_files)" ] || fail "the development run left files on the desktop: $(desktop_files)"
echo "desktop_make_run: launch at login only while the user had it on, with the run's data folder"

# The terminal: where the double listens and how to sign in, the log's path once, and no information lines.
terminal="$work/make-run-$run_number.log"
grep -q "listens on http://127.0.0.1:$port" "$terminal" && grep -q "scripts/dev-sign-in.sh" "$terminal" ||
  fail "the terminal did not say where the double listens and how to sign in"
[ "$(grep -c "run.log" "$terminal")" = 1 ] || fail "the log's path was not printed once"
! grep -E '^[0-9T:.-]+Z +info ' "$terminal" || fail "information lines reached the terminal"
grep -q -E '^[0-9T:.-]+Z +info ' "$MERVALO_BUILD_DIR/dev-run/run.log" || fail "the log file has none of the information lines"
echo "desktop_make_run: the terminal kept to a few lines, the rest went to the log"
