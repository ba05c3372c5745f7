#!/usr/bin/env bash
# A meeting's link that a second launch hands over right after the application starts, while its
# page is still loading and listens for nothing yet, still opens the meeting once the page is up;
# so does one handed over while the page loads again, in a reload (the real desktop under Xvfb, the
# service double, a signed-in user).
set -euo pipefail
test_name=desktop_early_link
needs=(keyring double)
# shellcheck source=support/on_double.sh
source "$(dirname "$0")/support/on_double.sh"

start_on_double
meeting=$(control GET /tables/meetings | python3 -c '
import json, sys
print(next(m["id"] for m in json.load(sys.stdin)["rows"] if m["title"] == "שיחה עם לקוח"))') ||
  fail "the development account has no meeting to open"
stop_app
echo "desktop_early_link: signed in, meeting $meeting (${SECONDS} s)"

# What the page logs from this start on: the sign-in's start logged links of its own.
logged_before=$(cat "$work"/data/logs/mervalo-*.log | wc -l)
since_start() { cat "$work"/data/logs/mervalo-*.log | tail -n +$((logged_before + 1)) | grep -- "$1"; }

# The second launch comes as soon as the instance takes hand-offs: long before its page listens.
env "${probe_environment[@]}" "$app" >"$work/app.log" 2>&1 &
app_pid=$!
wait_for compgen -G "$work/runtime/mervalo/instance-*.sock" >/dev/null || fail "the instance did not take hand-offs"
"$app" "mervalo://meeting/$meeting" >"$work/second-launch.log" 2>&1 || fail "the meeting's link was not handed over"
! since_start deep_link_getCurrent >/dev/null || fail "the page asked for its links before the hand-off: nothing came early"
echo "desktop_early_link: the link was handed over before the page listened (${SECONDS} s)"

main=$(wait_for xdotool search --onlyvisible --pid "$app_pid" --name '^Mervalo$' | head -1) || fail "the main window did not show"
wait_for since_start "deep_link_getCurrent count=0" >/dev/null || fail "the page did not ask for its links"
wait_for since_start "deep_link_handle_result=open_meeting source=second-instance" >/dev/null ||
  fail "the page did not take the link as a second launch's"
wait_for control_point button "שינוי שם" >/dev/null || fail "the meeting's page did not open"
screenshot early-link-meeting
[ "$(since_start "deep_link_open source=second-instance" | wc -l)" -eq 1 ] ||
  fail "the link was handed to the page more than once"
echo "desktop_early_link: the meeting opened (${SECONDS} s)"

# The reload: the pages are held from its start until the second launch has handed the link over.
count_since_start() { { since_start "$1" || true; } | wc -l; }
# The count of lines since the start that hold the pattern, once it is more than the one given.
more_since_start() { # pattern, count
  local count
  count=$(count_since_start "$1")
  [ "$count" -gt "$2" ] && echo "$count"
}
asked=$(count_since_start deep_link_getCurrent)
handed=$(count_since_start single_instance_handoff)
[ "$(page_probe reload)" = held ] || fail "the page did not start loading again"
"$app" "mervalo://meeting/$meeting" >"$work/second-launch.log" 2>&1 || fail "the meeting's link was not handed over in the reload"
wait_for more_since_start single_instance_handoff "$handed" >/dev/null ||
  fail "the application did not take the link in the reload"
[ "$(count_since_start deep_link_getCurrent)" -eq "$asked" ] || fail "the reloaded page asked for its links while held"
[ "$(page_probe release)" = released ] || fail "the pages were not let go on"
wait_for more_since_start deep_link_getCurrent "$asked" >/dev/null || fail "the reloaded page did not ask for its links"
wait_for more_since_start "deep_link_handle_result=open_meeting source=second-instance" 1 >/dev/null ||
  fail "the reloaded page did not take the link as a second launch's"
wait_for control_point button "שינוי שם" >/dev/null || fail "the meeting's page did not open after the reload"
[ "$(count_since_start "deep_link_open source=second-instance")" -eq 2 ] ||
  fail "the link was handed to the reloaded page more than once"
echo "desktop_early_link: the link handed over in a reload opened the meeting (${SECONDS} s)"
stop_app
