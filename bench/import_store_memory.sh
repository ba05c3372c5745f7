#!/usr/bin/env bash
# Peak memory of the core while it stores an imported meeting's audio (finish_import_audio_store)
# and assembles it for playback (assemble_meeting_playback), for WAV files of one hour and five
# hours beside the same commands on one minute, in one mervalo-cli process: each command's figure
# is its peak resident size above the size before it (the peak is reset between commands), beside
# the process's whole peak. A command that stays within memory the process already held shows 0.
# Usage: bench/import_store_memory.sh [build folder, build/release by default]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
exec python3 - "$build/tools/mervalo-cli" <<'PY'
import base64, json, math, os, struct, subprocess, sys, tempfile, uuid

cli = sys.argv[1]
RATE = 16_000


def write_tone_wav(path, seconds):
    """A 16 kHz mono 16-bit WAV of a 440 Hz tone, as the page stages it, written a minute at a time."""
    frames = seconds * RATE
    minute = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * i / RATE))) for i in range(60 * RATE))
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 36 + frames * 2) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16))
        out.write(b"data" + struct.pack("<I", frames * 2))
        for _ in range(seconds // 60):
            out.write(minute)


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(field)


with tempfile.TemporaryDirectory(prefix="mervalo-import-store-bench-") as data:
    core = subprocess.Popen([cli, "script", "--ephemeral-key", "--fake-audio", "-"], env={**os.environ, "MERVALO_DATA_DIR": data},
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

    def invoke(name, args=None):
        core.stdin.write(f"invoke {name} {json.dumps(args or {})}\n")
        core.stdin.flush()
        for line in core.stdout:
            if line.startswith('{"ok":'):
                answer = json.loads(line)
                if not answer["ok"]:
                    raise RuntimeError(f"{name}: {answer}")
                return answer["value"]
        raise RuntimeError(f"{name}: the core ended")

    def peak_mib(name, args):
        before = status_kib(core.pid, "VmRSS")
        with open(f"/proc/{core.pid}/clear_refs", "w") as refs:
            refs.write("5")
        invoke(name, args)
        peak = status_kib(core.pid, "VmHWM")
        return (peak - before) / 1024, peak / 1024

    rows = []
    for seconds in (60, 3_600, 18_000):
        staging = invoke("begin_import_audio_store")
        wav = os.path.join(data, "import_staging", staging, "audio.wav")
        write_tone_wav(wav, seconds)
        meeting = str(uuid.uuid4())
        size_mib = os.path.getsize(wav) / 1_048_576
        store = peak_mib("finish_import_audio_store", {"stagingId": staging, "meetingId": meeting, "title": "bench", "durationMs": seconds * 1000})
        play = peak_mib("assemble_meeting_playback", {"meetingId": meeting})
        rows.append((seconds, size_mib, store[0], play[0]))
        print(json.dumps({"seconds": seconds, "wav_mib": round(size_mib, 1), "store_peak_above_start_mib": round(store[0], 1),
                          "store_process_peak_mib": round(store[1], 1), "playback_peak_above_start_mib": round(play[0], 1),
                          "playback_process_peak_mib": round(play[1], 1)}), flush=True)
        for folder in ("recordings", "playback"):
            subprocess.run(["rm", "-rf", os.path.join(data, folder)], check=True)
    core.stdin.close()
    core.wait()

reference = rows[0]
print("import_store_memory: peak above the command's start, reference = the same command on one minute")
for seconds, size_mib, store, play in rows:
    print(f"  {seconds:>6} s ({size_mib:7.1f} MiB WAV)  store {store:6.1f} MiB (x_reference {store / max(reference[2], 0.1):5.1f})"
          f"  playback {play:6.1f} MiB (x_reference {play / max(reference[3], 0.1):5.1f})")
PY
