#!/usr/bin/env bash
# Signs the running development build (`make run`) in: asks the service double for a session of an
# account (the development one by default) and hands the application the link that the website's
# e-mail sign-in ends with, as a second launch would. The page asks before it takes a link that it
# did not ask for, and names the account: confirm there.
#   scripts/dev-sign-in.sh [--print-link] [e-mail]
# (MERVALO_DOUBLE_PORT, MERVALO_DEV_BUILD_DIR and MERVALO_DATA_DIR as for `make run`)
# --print-link prints the link instead of handing it over.
set -euo pipefail
cd "$(dirname "$0")/.."
print_link=
if [ "${1:-}" = --print-link ]; then
  print_link=1
  shift
fi
email=${1:-dev@mervalo.local}
double_url=http://127.0.0.1:${MERVALO_DOUBLE_PORT:-54321}
build=${MERVALO_DEV_BUILD_DIR:-build/dev-run}
app=$build/src/shell/mervalo

request=$(python3 -c 'import json, sys; print(json.dumps({"email": sys.argv[1]}))' "$email")
if ! session=$(curl -sf -X POST -H 'Content-Type: application/json' -d "$request" "$double_url/__control/sessions"); then
  echo "the service double on $double_url has no account $email (is make run running?)" >&2
  exit 1
fi
link=$(python3 -c 'import json, sys; s = json.loads(sys.argv[1])
print("mervalo://open-app#access_token=" + s["access_token"] + "&refresh_token=" + s["refresh_token"])' "$session")
if [ -n "$print_link" ]; then
  echo "$link"
  exit 0
fi
[ -x "$app" ] || { echo "no development build: start one with make run" >&2; exit 1; }
# The running instance is found by its data folder: the one make run gave it.
MERVALO_DATA_DIR=${MERVALO_DATA_DIR:-$(cd "$build" && pwd)/data} exec "$app" "$link"
