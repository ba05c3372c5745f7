#!/usr/bin/env bash
# A recording killed (SIGKILL, no flush) at random moments, then recovered by the next process:
# every chunk the killed process had sealed comes back, a chunk it had written but not yet renamed
# ("NNNNNN.opus.tmp") included, so no audio is lost beyond the chunk still open; no temporary file
# is left, every file on disk has its row and every row verifies. MERVALO_KILL_RUNS sets how many
# kills (4 by default); the key lives in the test keyring, so that the next process opens the
# chunks of the killed one.
set -euo pipefail
build=${MERVALO_BUILD_DIR:?}
cli=$build/tools/mervalo-cli
if [ "${MERVALO_TEST_KEYRING:-}" != 1 ]; then
  echo "cli_kill_recovery: no test keyring, skipped"
  exit 0
fi
work=$(mktemp -d /tmp/mervalo-kill-recovery-XXXXXX)
trap 'rm -rf "$work"' EXIT

SPDLOG_LEVEL=mervalo=info NO_COLOR=1 python3 - "$cli" "$work" "${MERVALO_KILL_RUNS:-4}" <<'PYTHON'
import json, os, random, signal, sqlite3, subprocess, sys, time
from pathlib import Path

cli, work, runs = sys.argv[1], Path(sys.argv[2]), int(sys.argv[3])
CHUNK_SECONDS = 8


def fail(message, log=None):
    tail = log.read_text()[-3000:] if log and log.exists() else ""
    sys.exit(f"cli_kill_recovery: {message}\n{tail}")


def invoke(data, name, args, log):
    done = subprocess.run([cli, "invoke", name, json.dumps(args)], env={**os.environ, "MERVALO_DATA_DIR": str(data)},
                          stdout=subprocess.PIPE, stderr=open(log, "a"), text=True, timeout=300)
    answer = next((json.loads(line) for line in done.stdout.splitlines() if line.startswith('{"ok":')), None)
    if not answer or answer["ok"] is not True:
        fail(f"{name} failed: {done.stdout[-500:]}", log)
    return answer["value"]


for run in range(1, runs + 1):
    data = work / f"run-{run}"
    record_log, recover_log = work / f"record-{run}.log", work / f"recover-{run}.log"
    core = subprocess.Popen([cli, "script", "--fake-audio", "-"], env={**os.environ, "MERVALO_DATA_DIR": str(data)},
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=open(record_log, "w"), text=True)
    core.stdin.write('invoke start_recording {"request":{"source":"manual"}}\n')
    core.stdin.flush()
    while True:
        line = core.stdout.readline()
        if not line:
            fail("the recording core ended before starting", record_log)
        reply = json.loads(line)
        if "event" not in reply:
            break
    if reply.get("ok") is not True:
        fail(f"start_recording: {reply}", record_log)
    session = reply["value"]
    started = time.monotonic()
    # A random moment, often near a chunk's end, where the kill finds a chunk being sealed.
    time.sleep(random.choice([random.uniform(1, 30), CHUNK_SECONDS * random.randint(1, 3) + random.uniform(-0.2, 0.6)]))
    core.send_signal(signal.SIGKILL)
    core.wait()
    elapsed = time.monotonic() - started

    folder = data / "recordings" / session
    temporary_before = sorted(str(path.relative_to(folder)) for path in folder.glob("*/*.tmp"))
    sealed_before = {str(path.relative_to(folder)) for path in folder.glob("*/*.opus")}

    listing = invoke(data, "find_recoverable_sessions", {}, recover_log)
    listed = next((entry for entry in listing if entry["session"]["id"] == session), None)
    if listed is None:
        fail(f"run {run}: the killed session is not listed for recovery", recover_log)
    if listed["corrupt_chunks"] != 0 or listed["key_mismatch"]:
        fail(f"run {run}: {listed['corrupt_chunks']} chunks fail the check", recover_log)
    dropped = invoke(data, "recover_session", {"sessionId": session}, recover_log)
    if dropped != 0:
        fail(f"run {run}: the recovery dropped {dropped} chunks", recover_log)

    left_temporary = sorted(str(path.relative_to(folder)) for path in folder.glob("*/*.tmp"))
    sealed_after = {str(path.relative_to(folder)) for path in folder.glob("*/*.opus")}
    database = sqlite3.connect(data / "mervalo.sqlite")
    rows = database.execute("SELECT channel, sequence, path FROM local_audio_chunks WHERE session_id = ?", (session,)).fetchall()
    state = database.execute("SELECT state, recovered FROM local_recording_sessions WHERE id = ?", (session,)).fetchone()
    if left_temporary:
        fail(f"run {run}: temporary files left: {left_temporary}", recover_log)
    if not sealed_before <= sealed_after:
        fail(f"run {run}: sealed chunks went missing: {sorted(sealed_before - sealed_after)}", recover_log)
    if len(rows) != len(sealed_after) or listed["valid_chunks"] != len(rows):
        fail(f"run {run}: {len(sealed_after)} files, {len(rows)} rows, {listed['valid_chunks']} valid", recover_log)
    if state != ("finalized", 1):
        fail(f"run {run}: the session is {state}", recover_log)
    # Every chunk that ended before the kill is there, but for the one being sealed at that moment.
    least = max(0, int(elapsed // CHUNK_SECONDS) - 1)
    for channel in ("microphone", "system"):
        sequences = sorted(sequence for name, sequence, _ in rows if name == channel)
        if sequences != list(range(len(sequences))) or len(sequences) < least:
            fail(f"run {run}: {channel} holds chunks {sequences} after {elapsed:.1f} s of audio", recover_log)
    completed = recover_log.read_text().count("temporary_chunk_completed")
    removed = recover_log.read_text().count("temporary_chunk_incomplete_removed")
    per_channel = {channel: sum(1 for name, _, _ in rows if name == channel) for channel in ("microphone", "system")}
    print(f"run {run}: killed after {elapsed:.2f} s; chunks {per_channel}; temporary files {temporary_before} "
          f"-> {completed} adopted, {removed} removed; 0 dropped")
print(f"cli_kill_recovery: {runs} kills recovered with nothing lost beyond the open chunk")
PYTHON
