"""Drives `mervalo-cli script -` line by line: each line is written after the previous answer is read.

A recording on the fake tone audio with a key held in memory: start, snapshot, pause, resume, a new
microphone chosen while recording, stop; then the uploader's side in the same process (the key lives
only there): the pending uploads list every chunk of the recording and read_chunk hands back the
plain Ogg/Opus bytes, which opusdec decodes to the chunk's length.
"""
import base64
import hashlib
import json
import subprocess
import sys
import wave
from pathlib import Path

cli, work = sys.argv[1], Path(sys.argv[2])
MEETING = "22222222-2222-4222-8222-222222222222"

log = open(work / "cli.log", "w")
core = subprocess.Popen([cli, "script", "--fake-audio", "--ephemeral-key", "-"], stdin=subprocess.PIPE,
                        stdout=subprocess.PIPE, stderr=log, text=True, encoding="utf-8")
events = []


def fail(message):
    core.kill()
    sys.exit(f"{message}\n--- core log:\n{(work / 'cli.log').read_text()[-4000:]}")


def send(line):
    core.stdin.write(line + "\n")
    core.stdin.flush()


def call(name, args=None):
    send(f"invoke {name} {json.dumps(args or {}, ensure_ascii=False)}")
    while True:
        line = core.stdout.readline()
        if not line:
            fail(f"the core ended before answering {name}")
        reply = json.loads(line)
        if "event" in reply:
            events.append(reply)
            continue
        return reply


def value(name, args=None):
    reply = call(name, args)
    if reply.get("ok") is not True:
        fail(f"{name} answered {reply}")
    return reply["value"]


def expect(condition, message):
    if not condition:
        fail(message)


session = value("start_recording", {"request": {"source": "manual", "title": "ישיבת צוות"}})
send("sleep 1500")
snapshot = value("recording_snapshot")
expect(snapshot["state"] == "recording" and snapshot["session_id"] == session, f"snapshot while recording: {snapshot}")
expect(snapshot["title"] == "ישיבת צוות", f"title: {snapshot['title']}")

value("pause_recording")
expect(value("recording_snapshot")["state"] == "paused", "not paused")
send("sleep 500")
value("resume_recording")
expect(value("recording_snapshot")["state"] == "recording", "not resumed")
value("set_setting", {"key": "audio.microphone", "value": "Desk Microphone"})
value("attach_meeting", {"request": {"sessionId": session, "meetingId": MEETING}})
send("sleep 1500")

summary = value("stop_recording")
expect(summary["session_id"] == session and summary["meeting_id"] == MEETING, f"stop summary: {summary}")
chunk_count = summary["chunk_count"]
expect(chunk_count >= 2, f"both channels close a chunk: {summary}")
states = [e["payload"]["state"] for e in events if e["event"] == "mervalo://recording-state"]
expect(states[-2:] == ["finalizing", "idle"], f"recording states: {states}")
expect(any(e["event"] == "mervalo://upload-work-ready" for e in events), "no upload-work-ready event")

uploads = value("pending_uploads", {"limit": 50})
expect(len(uploads) == chunk_count, f"{len(uploads)} pending uploads for {chunk_count} chunks")
expect({u["meeting_id"] for u in uploads} == {MEETING}, f"uploads name another meeting: {uploads}")
expect({u["channel"] for u in uploads} == {"microphone", "system"}, f"channels: {uploads}")

for upload in uploads:
    plain = base64.b64decode(value("read_chunk", {"chunkId": upload["chunk_id"]}), validate=True)
    expect(len(plain) == upload["size_bytes"], f"size {len(plain)} != {upload['size_bytes']}")
    expect(hashlib.sha256(plain).hexdigest() == upload["sha256"], "checksum differs")
    expect(plain.startswith(b"OggS"), "not an Ogg stream")
    opus = work / f"{upload['channel']}-{upload['sequence']}.opus"
    opus.write_bytes(plain)
    decoded = opus.with_suffix(".wav")
    subprocess.run(["opusdec", "--quiet", str(opus), str(decoded)], check=True)
    with wave.open(str(decoded)) as audio:
        seconds = audio.getnframes() / audio.getframerate()
    expect(abs(seconds * 1000 - upload["duration_ms"]) <= 100, f"decoded {seconds:.3f} s for {upload['duration_ms']} ms")

core.stdin.close()
expect(core.wait(timeout=60) == 0, f"exit code {core.returncode}")
log.close()
expect("audio_device_selected_while_recording channel=microphone" in (work / "cli.log").read_text(), "the device choice was not logged")
print(f"ok: {chunk_count} chunks decoded")
