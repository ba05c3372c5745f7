#!/usr/bin/env bash
# Credentials never reach the logs: the HTTP bridge's request line (console) and the page's
# debug lines (log file) hide bearer tokens, JSON token fields and the values of URL queries and
# fragments, while the rest of each line stays readable.
set -euo pipefail
build=${MERVALO_BUILD_DIR:?}
cli=$build/tools/mervalo-cli
work=$(mktemp -d /tmp/mervalo-log-redaction-XXXXXX)
server_pid=
cleanup() {
    [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export MERVALO_DATA_DIR=$work/data NO_COLOR=1 SPDLOG_LEVEL=mervalo=info

mkdir -p "$work/site"
echo ok >"$work/site/status"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work/site" >"$work/server.out" 2>&1 &
server_pid=$!
port=
for _ in $(seq 100); do
    port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$work/server.out" | head -1)
    [ -n "$port" ] && break
    sleep 0.05
done
[ -n "$port" ] || { echo "the loopback server did not start"; cat "$work/server.out"; exit 1; }

fail() {
    echo "$1"
    shift
    for file in "$@"; do echo "--- $file"; cat "$file"; done
    exit 1
}

echo "== the HTTP bridge's request line"
url="http://127.0.0.1:$port/status?access_token=SECRET-Q1&X-Goog-Signature=SECRET-Q2#refresh_token=SECRET-F1"
"$cli" invoke --ephemeral-key http_request "{\"request\":{\"method\":\"GET\",\"url\":\"$url\",\"headers\":{\"Authorization\":\"Bearer SECRET-B0\"}}}" \
    >"$work/http.out" 2>"$work/http.err"
grep -q '"status":200' "$work/http.out" || fail "the request did not succeed" "$work/http.out" "$work/http.err"
line=$(grep 'http_request_done' "$work/http.err") || fail "no request line" "$work/http.err"
expected="url=http://127.0.0.1:$port/status?access_token=[redacted]&X-Goog-Signature=[redacted]#refresh_token=[redacted] "
[[ "$line" == *"$expected"* ]] || fail "request line: $line" "$work/http.err"
! grep -q SECRET "$work/http.err" || fail "a credential reached the console" "$work/http.err"

echo "== the page's debug lines"
messages=(
    'sign-in: Authorization: Bearer SECRET-B1 refused'
    'session {"access_token":"SECRET-J1","refresh_token": "SECRET-J2","expires_in":3600,"user":{"id":"u1"}}'
    'callback https://app.test/auth?code=SECRET-Q3&type=signup opened'
    'upload PUT https://storage.test/bucket/o?token=SECRET-Q4 then mervalo://auth#access_token=SECRET-F2&expires_in=1'
)
script=$work/debug.script
for message in "${messages[@]}"; do
    printf 'invoke append_debug_log %s\n' "$(python3 -c 'import json,sys; print(json.dumps({"message": sys.argv[1]}))' "$message")" >>"$script"
done
"$cli" script --ephemeral-key "$script" >"$work/debug.out" 2>"$work/debug.err"
[ "$(grep -c '"ok":true' "$work/debug.out")" -eq "${#messages[@]}" ] || fail "append_debug_log failed" "$work/debug.out" "$work/debug.err"
log_file=$(ls "$MERVALO_DATA_DIR"/logs/mervalo-*.log)
for kept in 'Authorization: Bearer [redacted] refused' '"access_token":"[redacted]","refresh_token": "[redacted]","expires_in":3600' \
    'https://app.test/auth?code=[redacted]&type=[redacted] opened' 'https://storage.test/bucket/o?token=[redacted] then' \
    'mervalo://auth#access_token=[redacted]&expires_in=[redacted]'; do
    grep -qF "$kept" "$log_file" || fail "the log file lacks: $kept" "$log_file"
done
! grep -q SECRET "$log_file" "$work/debug.err" || fail "a credential reached the log" "$log_file" "$work/debug.err"
echo "ok"
