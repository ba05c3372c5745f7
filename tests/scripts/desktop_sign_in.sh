#!/usr/bin/env bash
# Signing in on the desktop as users do, under a real display (Xvfb in CI), against the local
# service double. The e-mail button opens the website's sign-in in the system browser: here a
# stand-in for browser and website that signs the double's development account in and opens the
# mervalo: link the website ends with through the desktop's handler, which is a second launch of
# the application. The second launch hands the link to the running instance, whose page takes the
# session. The session is then found only in the core's sealed secure settings: no file in the
# user's folders holds its tokens in the clear, and a restart is still signed in.
set -euo pipefail
cli="$MERVALO_BUILD_DIR/tools/mervalo-cli"
test_name=desktop_sign_in
needs=(keyring double)
# shellcheck source=support/on_double.sh
source "$(dirname "$0")/support/on_double.sh"

start_on_double
echo "desktop_sign_in: the website's link, through a second launch, signed the page in"

# A restart finds the session in the secure settings and goes on signed in, on the home screen:
# its meetings list is read as the signed-in user.
stop_app
control DELETE /requests >/dev/null
start_app
wait_for home_list_read >/dev/null || fail "after a restart the page did not read the home screen's meetings"
stop_app
echo "desktop_sign_in: a restart stays signed in on the home screen"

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
