#!/usr/bin/env python3
"""Writes the message chime, 134.wav: two soft bell tones (E6 then B6) with
their overtones and a quick decay, 0.19 s, mono, 16-bit, 22050 Hz.
Standard library only; run from this folder."""
import math
import struct
import wave

RATE = 22050
SECONDS = 0.19
NOTES = [(1318.5, 0.0), (1975.5, 0.06)]  # frequency in Hz, start in seconds
PEAK = 0.45  # of full scale: a notice, not an alarm


def sample(t):
    value = 0.0
    for freq, start in NOTES:
        if t < start:
            continue
        u = t - start
        attack = min(1.0, u / 0.004)  # no click at the start
        decay = math.exp(-u * 22.0)
        value += attack * decay * (math.sin(2 * math.pi * freq * u)
                                   + 0.3 * math.sin(2 * math.pi * 2.76 * freq * u))
    fade = min(1.0, (SECONDS - t) / 0.01)  # and none at the end
    return value * fade


def main():
    count = int(RATE * SECONDS)
    samples = [sample(i / RATE) for i in range(count)]
    scale = PEAK / max(abs(s) for s in samples)
    frames = b"".join(struct.pack("<h", int(round(s * scale * 32767))) for s in samples)
    with wave.open("134.wav", "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)


if __name__ == "__main__":
    main()
