#!/usr/bin/env python3
"""Makes the two short chat sounds (16-bit mono WAV, 22050 Hz) into the folder of this
script: MSG_IN.wav, a soft two-note chime rising, for a message that arrives, and
MSG_SEND.wav, one short falling blip, for a message sent. Standard library only; the output
is the same on every run, so the WAV files are committed and this is run only after a
change:

    python3 client/chat/sounds/make_sounds.py
"""

import math
import os
import struct
import wave

RATE = 22050


def tone(freq_from, freq_to, seconds, volume, attack=0.006, decay=6.0):
    """A sine sweeping from one frequency to another, with a quick attack and an
    exponential fade, so it starts and ends without a click."""
    n = int(RATE * seconds)
    out = []
    phase = 0.0
    for i in range(n):
        t = i / RATE
        f = freq_from + (freq_to - freq_from) * (i / n)
        phase += 2 * math.pi * f / RATE
        env = min(1.0, t / attack) * math.exp(-decay * t)
        tail = min(1.0, (n - i) / (RATE * 0.01))  # last 10 ms to silence
        # A little of the octave above makes it sound like a bell rather than a beep.
        s = math.sin(phase) + 0.25 * math.sin(2 * phase)
        out.append(volume * env * tail * s / 1.25)
    return out


def mix(*parts):
    """Parts as (start in seconds, samples), summed."""
    length = max(int(start * RATE) + len(s) for start, s in parts)
    out = [0.0] * length
    for start, samples in parts:
        o = int(start * RATE)
        for i, v in enumerate(samples):
            out[o + i] += v
    return out


def write(name, samples):
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), name)
    frames = b"".join(struct.pack("<h", max(-32767, min(32767, round(v * 32767)))) for v in samples)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)


def main():
    write("MSG_IN.wav", mix((0.0, tone(880, 880, 0.18, 0.45)), (0.11, tone(1318.5, 1318.5, 0.32, 0.4))))
    write("MSG_SEND.wav", tone(1046.5, 740, 0.12, 0.35, decay=14.0))


if __name__ == "__main__":
    main()
