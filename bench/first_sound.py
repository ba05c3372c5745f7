#!/usr/bin/env python3
"""Time from a press to the first sound at the audio server.

Usage: first_sound.py MONITOR_SOURCE COMMAND...

Listens on the monitor source with parec, waits until it has been silent for a moment, then runs
the command (the press) and prints, in milliseconds, how long after the command started the first
loud sample reached the monitor; "none" when nothing was heard within 30 s.
"""
import array
import os
import subprocess
import sys
import time

RATE = 48000
CHANNELS = 2
FRAME_BYTES = 2 * CHANNELS
READ_FRAMES = 240  # 5 ms
LOUD = 1000  # of 32767: well above the server's silence, well below a played tone
SILENT_BEFORE = 0.3
GIVE_UP = 30.0


def read_frames(stream):
    data = b""
    while len(data) < READ_FRAMES * FRAME_BYTES:
        more = stream.read(READ_FRAMES * FRAME_BYTES - len(data))
        if not more:
            sys.exit("parec ended")
        data += more
    return time.monotonic(), array.array("h", data)


def first_loud(samples):
    for index, sample in enumerate(samples):
        if abs(sample) >= LOUD:
            return index // CHANNELS
    return None


def main():
    monitor, command = sys.argv[1], sys.argv[2:]
    parec = subprocess.Popen(
        ["parec", f"--device={monitor}", "--raw", "--format=s16le", f"--rate={RATE}", f"--channels={CHANNELS}", "--latency-msec=5"],
        stdout=subprocess.PIPE,
        bufsize=0,
    )
    stream = os.fdopen(parec.stdout.fileno(), "rb", buffering=0)
    try:
        quiet_since = time.monotonic()
        while time.monotonic() - quiet_since < SILENT_BEFORE:
            _, samples = read_frames(stream)
            if first_loud(samples) is not None:
                quiet_since = time.monotonic()
        pressed = time.monotonic()
        subprocess.run(command, check=True)
        while time.monotonic() - pressed < GIVE_UP:
            arrived, samples = read_frames(stream)
            frame = first_loud(samples)
            if frame is not None:
                # The loud frame reached the server this many frames before the read ended.
                heard = arrived - (len(samples) // CHANNELS - frame) / RATE
                print(round((heard - pressed) * 1000))
                return
        print("none")
    finally:
        parec.kill()
        parec.wait()


main()
