#!/usr/bin/env bash
# Deleting the account on the real desktop (Xvfb, the real shell and core, the service double),
# driven with the mouse and keyboard as a user does: the e-mailed code and the confirmation word
# delete the account on the service; the core then wipes what this computer keeps of it before the
# sign-out, and the sign-in screen follows. Signing in again works on the wiped data folder, and the
# new session outlives a restart. Screenshots of the steps are kept in $MERVALO_SCREENSHOT_DIR
# (ui/test-screenshots by default).
set -euo pipefail
cli="$MERVALO_BUILD_DIR/tools/mervalo-cli"
test_name=desktop_account_deletion
needs=(keyring double)
# shellcheck source=support/on_double.sh
source "$(dirname "$0")/support/on_double.sh"

# A control of the page, clicked once it is there; the page settles a moment after.
click() { # role, name
  click_control "$1" "$2"
  sleep 1.5
}
type_text() { xdotool type --delay 80 "$1"; }
# xdotool types letters outside the keyboard's layout by remapping a key for each one, which a
# busy machine can lose; such text goes through the clipboard instead.
paste_text() {
  printf '%s' "$1" | xclip -selection clipboard -quiet >/dev/null 2>&1 &
  local owner=$!
  sleep 0.3
  xdotool key --clearmodifiers ctrl+v
  sleep 0.5
  kill "$owner" 2>/dev/null || true
}
log_count() { grep -c -- "$1" "$work"/data/logs/mervalo-*.log 2>/dev/null || true; }
at_least() { # pattern, count
  [ "$(log_count "$1")" -ge "$2" ] && echo yes
}
mail_code() {
  control GET "/mail?to=dev%40mervalo.local" |
    python3 -c 'import json, sys; print(next((m["code"] for m in reversed(json.load(sys.stdin)["mail"]) if m["kind"] == "account_deletion"), ""))'
}
deleted_on_service() {
  control GET /tables/profiles | python3 -c 'import json, sys; print("yes" if not json.load(sys.stdin)["rows"] else "")'
}

start_on_double
# What this computer keeps of the account besides its database: a recording's folder and an
# assembled playback file.
mkdir -p "$work/data/recordings/6f1c2b1e-8a43-4c1e-9d7a-2b5f0e3c4d11/microphone" "$work/data/playback"
echo sealed >"$work/data/recordings/6f1c2b1e-8a43-4c1e-9d7a-2b5f0e3c4d11/microphone/000000.opus"
echo audio >"$work/data/playback/meeting.ogg"
[ -f "$work/data/audio.key" ] && [ -f "$work/data/mervalo.sqlite" ] || fail "the data folder holds no key marker or database"

echo "== the account section leads to the deletion, which asks for the e-mailed code (${SECONDS}s)"
click link הגדרות
click button חשבון
screenshot account-section
click button "מחיקת החשבון"
screenshot delete-account-explain
click button "שליחת קוד"
code=$(wait_for mail_code) || fail "no deletion code was e-mailed"
click textbox "קוד אימות"
type_text "${code:0:3}-${code:3}"
click textbox 'הקלידו את המילה "מחיקה" כדי לאשר.'
paste_text "מחיקה"
sleep 0.5
screenshot delete-account-code
click button "מחיקת החשבון לצמיתות"

echo "== the service deletes the account, the core wipes this computer, the page signs out (${SECONDS}s)"
wait_for deleted_on_service >/dev/null || fail "the service still has the account"
wait_for grep -m1 local_data_wiped "$work/app.log" >/dev/null || fail "the core did not wipe the local data"
[ ! -e "$work/data/recordings/6f1c2b1e-8a43-4c1e-9d7a-2b5f0e3c4d11" ] || fail "the recording's folder outlived the wipe"
[ ! -e "$work/data/playback" ] || fail "the playback folder outlived the wipe"
[ ! -e "$work/data/audio.key" ] || fail "the key marker outlived the wipe"
echo "desktop_account_deletion: the account is gone from the service and the data folder is wiped"

# The sign-in screen: its e-mail button signs a new account in, kept in the wiped folder's fresh
# database. The double's development account is brought back for it.
control POST /reset '{"seed":"dev"}' >/dev/null
control_point button "כניסה עם אימייל" >/dev/null || fail "the sign-in screen did not follow the deletion"
screenshot after-deletion
# The page may still be settling who is signed in: the press is repeated until it is taken.
for _ in $(seq 20); do
  click_control button "כניסה עם אימייל"
  for _ in $(seq 20); do
    at_least "auth_browser_open kind=email" 2 >/dev/null && break 2
    sleep 0.1
  done
done
at_least "auth_browser_open kind=email" 2 >/dev/null || fail "the sign-in screen's e-mail button was not there after the deletion"
wait_for at_least "deep_link_signed_in has_session=true" 2 >/dev/null || fail "signing in again after the deletion failed"
echo "desktop_account_deletion: the sign-in screen followed, and signing in again worked"

echo "desktop_account_deletion: stopping (${SECONDS}s)"
stop_app
answer=$("$cli" invoke get_secure_auth_setting '{"key":"sb-127-auth-token"}') || fail "the new session was not kept: $answer"
python3 -c 'import json, sys; assert json.loads(json.loads(sys.argv[1])["value"])["user"]["email"] == "dev@mervalo.local"' "$answer" ||
  fail "the kept session is not the new one: $answer"
echo "desktop_account_deletion: the new session is kept in the fresh secure settings"
