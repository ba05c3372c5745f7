#!/usr/bin/env bash
# The command-line harness: a script with a bad line is refused with its line number before it
# runs anything; a recording driven through a streamed script leaves chunks that the uploader's
# commands list and hand back decodable (cli_recording.py).
set -euo pipefail
build=${MERVALO_BUILD_DIR:?}
source_dir=${MERVALO_SOURCE_DIR:?}
cli=$build/tools/mervalo-cli
work=$(mktemp -d /tmp/mervalo-cli-recording-XXXXXX)
trap 'rm -rf "$work"' EXIT
export MERVALO_DATA_DIR=$work/data

echo "== a bad line is refused with its number and nothing runs"
printf '# settings\ninvoke set_setting {"key":"a","value":"b"}\nsleep soon\n' >"$work/bad.script"
status=0
"$cli" script --ephemeral-key --fake-audio "$work/bad.script" >"$work/bad.out" 2>"$work/bad.err" || status=$?
[ "$status" -eq 2 ] || { echo "exit code $status"; exit 1; }
grep -qF "bad.script:3: sleep needs a whole number of milliseconds" "$work/bad.err" || { cat "$work/bad.err"; exit 1; }
[ ! -s "$work/bad.out" ] || { echo "a refused script ran:"; cat "$work/bad.out"; exit 1; }

echo "== a recording, then its chunks as the uploader reads them"
SPDLOG_LEVEL=mervalo=info NO_COLOR=1 python3 "$source_dir/tests/scripts/cli_recording.py" "$cli" "$work"

echo "== SIGTERM while recording flushes the open chunks, as the desktop application's exit does"
export MERVALO_DATA_DIR=$work/terminated
python3 - "$cli" "$work" <<'PYTHON'
import json, signal, sqlite3, subprocess, sys, time
from pathlib import Path

cli, work = sys.argv[1], Path(sys.argv[2])
data = work / "terminated"
core = subprocess.Popen([cli, "script", "--fake-audio", "--ephemeral-key", "-"], stdin=subprocess.PIPE,
                        stdout=subprocess.PIPE, stderr=open(work / "terminated.log", "w"), text=True)
core.stdin.write('invoke start_recording {"request":{"source":"manual"}}\n')
core.stdin.flush()
while True:
    reply = json.loads(core.stdout.readline())
    if "event" not in reply:
        break
assert reply.get("ok") is True, reply
session = reply["value"]
# Well inside the first 8-second chunk: without the flush nothing would be on disk.
time.sleep(2.5)
core.send_signal(signal.SIGTERM)
code = core.wait(timeout=60)
assert code == 128 + signal.SIGTERM, f"exit code {code}"

db = sqlite3.connect(data / "mervalo.sqlite")
state = db.execute("SELECT state FROM local_recording_sessions WHERE id = ?", (session,)).fetchone()
assert state == ("recording",), f"the session is left for recovery, not {state}"
rows = db.execute("SELECT channel, duration_ms FROM local_audio_chunks WHERE session_id = ?", (session,)).fetchall()
assert sorted(channel for channel, _ in rows) == ["microphone", "system"], f"chunk rows: {rows}"
assert all(1500 <= duration <= 8000 for _, duration in rows), f"partial chunks: {rows}"
files = sorted((data / "recordings" / session).glob("*/*.opus"))
assert len(files) == len(rows), f"files {files} for rows {rows}"
print(f"ok: {len(rows)} chunks flushed on SIGTERM")
PYTHON
