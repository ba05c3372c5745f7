#!/usr/bin/env bash
# One instance per user and data folder, under a real display (Xvfb in CI): the first start
# writes its autostart entry into a private XDG config folder; a second launch with a deep link
# hands its arguments to the first and exits 0, the first logs the hand-off with the sign-in code
# redacted, and its main window's page receives the link through "mervalo://second-instance".
set -euo pipefail
app="$MERVALO_BUILD_DIR/src/shell/mervalo"
test_name=second_instance
needs=(keyring)
# shellcheck source=support/desktop.sh
source "$(dirname "$0")/support/desktop.sh"
mkdir -p "$work/home" "$work/runtime" "$work/config"
chmod 700 "$work/runtime"

# Both launches see the same user's session: the runtime folder, the configuration and the data
# folder. Always run in the background, so that the exec keeps the process id.
launch() {
  exec env NO_AT_BRIDGE=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
    XDG_CONFIG_HOME="$work/config" MERVALO_DATA_DIR="$work/data" "$app" "$@"
}

launch >"$work/app.log" 2>&1 &
app_pid=$!
wait_for xdotool search --onlyvisible --pid "$app_pid" --name '^Mervalo$' >/dev/null || fail "the main window did not show"
wait_for in_log deep_link_listeners_ready >/dev/null || fail "the page did not start listening for links"

entry="$work/config/autostart/mervalo.desktop"
[ -f "$entry" ] || fail "no autostart entry in the XDG config folder"
grep -q '^Exec=".*/mervalo" --autostart$' "$entry" || fail "the autostart entry does not start the program with --autostart"
socket_folder=$(stat -c %a "$work/runtime/mervalo")
[ "$socket_folder" = 700 ] || fail "the instance folder is open to others ($socket_folder)"

# The main window is hidden away; the hand-off brings it back.
xdotool search --onlyvisible --pid "$app_pid" --name '^Mervalo$' | head -1 | xargs xdotool windowunmap --sync
link="mervalo://auth/callback?code=second-launch-secret&state=s"
launch "$link" >"$work/second.log" 2>&1 &
second_pid=$!
for _ in $(seq 600); do
  kill -0 "$second_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$second_pid" 2>/dev/null && { kill "$second_pid"; fail "the second launch did not end"; }
status=0
wait "$second_pid" || status=$?
[ "$status" -eq 0 ] || fail "the second launch exited with $status"

wait_for in_log "single_instance_handoff pid=$app_pid argv_count=2 argv=\[.*code=\[redacted\]" >/dev/null ||
  fail "no redacted hand-off line"
wait_for in_log "deep_link_second_instance_event count=2" >/dev/null || fail "the page did not receive the second launch's arguments"
wait_for in_log "deep_link_open source=second-instance count=2 .*destination=auth/callback" >/dev/null ||
  fail "the page did not take the deep link"
wait_for xdotool search --onlyvisible --pid "$app_pid" --name '^Mervalo$' >/dev/null || fail "the main window was not revealed"
! grep -rq second-launch-secret "$work/data/logs" || fail "the sign-in code reached the log file"
kill -0 "$app_pid" || fail "the first instance ended"
echo "second_instance: a second launch reached the running instance's page"

# The data folder is the application's alone, whatever runtime folder a launch sees: one with
# another runtime folder, or none, cannot find the running instance's socket and is refused by the
# data folder's own lock, and so is mervalo-cli.
mkdir -p "$work/runtime-other"
chmod 700 "$work/runtime-other"
cli="$MERVALO_BUILD_DIR/tools/mervalo-cli"
refused_beside() { # what holds the folder, then the launch as a command
  local holder=$1 status=0
  shift
  env NO_AT_BRIDGE=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
    MERVALO_DATA_DIR="$work/data" "$@" >"$work/refused.log" 2>&1 || status=$?
  [ "$status" -eq 1 ] || fail "$* beside $holder exited with $status"
  grep -q "the data folder .* is in use by another Mervalo process" "$work/refused.log" || fail "$* beside $holder did not say why"
}
for runtime in "XDG_RUNTIME_DIR=$work/runtime-other" "-u XDG_RUNTIME_DIR"; do
  # shellcheck disable=SC2086
  refused_beside "the application" env $runtime "$app"
  # shellcheck disable=SC2086
  refused_beside "the application" env $runtime "$cli" invoke app_version
done
kill -0 "$app_pid" || fail "the first instance ended"
echo "second_instance: launches and mervalo-cli with another runtime folder, or none, are refused beside the application"

# Once the running instance has ended, the next launch becomes the running instance itself.
kill -TERM "$app_pid"
wait "$app_pid" || fail "the first instance exited with $?"
app_pid=
launch >"$work/app.log" 2>&1 &
app_pid=$!
wait_for xdotool search --onlyvisible --pid "$app_pid" --name '^Mervalo$' >/dev/null || fail "a later start did not take over"
kill -TERM "$app_pid"
wait "$app_pid" || fail "the later instance exited with $?"
app_pid=
echo "second_instance: a later start takes over once the instance has ended"

# A lock whose holder lives but never answers is not taken over: the launch says so and ends,
# rather than run a second instance on the same database and recordings.
lock=$(ls "$work"/runtime/mervalo/instance-*.sock.lock)
python3 -c 'import fcntl, sys, time; lock = open(sys.argv[1], "a"); fcntl.flock(lock, fcntl.LOCK_EX); time.sleep(60)' "$lock" &
holder_pid=$!
helper_pids+=("$holder_pid")
sleep 0.5
status=0
(launch) >"$work/third.log" 2>&1 || status=$?
kill "$holder_pid" 2>/dev/null || true
wait "$holder_pid" 2>/dev/null || true
[ "$status" -eq 1 ] || fail "a launch beside a silent lock holder exited with $status"
grep -q "failed to start Mervalo: the data folder .* is not free for this instance" "$work/third.log" ||
  fail "the refused launch did not say why"
echo "second_instance: a live lock holder that does not answer is never joined by a second instance"

# An instance that died without its clean-up leaves its socket behind; its lock went with it.
launch >"$work/app.log" 2>&1 &
app_pid=$!
wait_for xdotool search --onlyvisible --pid "$app_pid" --name '^Mervalo$' >/dev/null || fail "a start after the lock was freed failed"
kill -KILL "$app_pid"
wait "$app_pid" 2>/dev/null || true
launch >"$work/app.log" 2>&1 &
app_pid=$!
wait_for xdotool search --onlyvisible --pid "$app_pid" --name '^Mervalo$' >/dev/null || fail "a start after a crash did not take over"
kill -TERM "$app_pid"
wait "$app_pid" || fail "the instance after a crash exited with $?"
app_pid=
echo "second_instance: a start after a crash takes over the lock the crashed instance left"

# mervalo-cli holds the folder while it runs: the application, in any runtime folder, and another
# mervalo-cli wait for it and then give up.
mkfifo "$work/script"
env MERVALO_DATA_DIR="$work/data" "$cli" script - <"$work/script" >"$work/cli.out" 2>"$work/cli.log" &
cli_pid=$!
helper_pids+=("$cli_pid")
exec {script_feed}>"$work/script"
echo 'invoke app_version {}' >&"$script_feed"
wait_for grep '"ok":true' "$work/cli.out" >/dev/null || fail "mervalo-cli did not start"
for runtime in "XDG_RUNTIME_DIR=$work/runtime" "XDG_RUNTIME_DIR=$work/runtime-other" "-u XDG_RUNTIME_DIR"; do
  # shellcheck disable=SC2086
  refused_beside "mervalo-cli" env $runtime "$app"
done
refused_beside "mervalo-cli" "$cli" invoke app_version
exec {script_feed}>&-
wait "$cli_pid" || fail "mervalo-cli exited with $?"
echo "second_instance: the application and another mervalo-cli are refused beside a running mervalo-cli"
