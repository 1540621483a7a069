#!/usr/bin/env python3
"""Compares two renders of the same input, the committed one and a new one, for a reviewer
deciding whether a change of sound is the intended one.

Usage: compare-renders.py OLD.wav NEW.wav [OLD-REPORT.json NEW-REPORT.json]

Prints the relative difference (the figure the golden test holds below -100 dB), peak and RMS
levels, octave-band levels, and, given the renderer's reports of each file as an input, their
loudness, loudness range and true peak. Reads 32-bit float WAV, as the renderer writes it."""

import json
import math
import struct
import sys


def read_float_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"{path}: not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            tag, channels, rate = struct.unpack_from("<HHI", body)
            bits = struct.unpack_from("<H", body, 14)[0]
            if tag == 0xFFFE:   # extensible: the real tag leads the sub-format GUID
                tag = struct.unpack_from("<H", body, 24)[0]
            fmt = (tag, channels, rate, bits)
        elif chunk == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None or fmt[0] != 3 or fmt[3] != 32:
        sys.exit(f"{path}: expected 32-bit float WAV")
    _, channels, rate, _ = fmt
    values = struct.unpack(f"<{len(samples) // 4}f", samples[:len(samples) // 4 * 4])
    return rate, [list(values[c::channels]) for c in range(channels)]


def db(x):
    return 10.0 * math.log10(max(x, 1e-30))


def band_pass(x, rate, centre):
    """Octave band: an RBJ band-pass biquad (constant peak gain) with Q = sqrt(2), run twice."""
    w = 2.0 * math.pi * centre / rate
    alpha = math.sin(w) / (2.0 * math.sqrt(2.0))
    a0 = 1.0 + alpha
    b0, b2, a1, a2 = alpha / a0, -alpha / a0, -2.0 * math.cos(w) / a0, (1.0 - alpha) / a0
    for _ in range(2):
        y, x1, x2, y1, y2 = [], 0.0, 0.0, 0.0, 0.0
        for v in x:
            out = b0 * v + b2 * x2 - a1 * y1 - a2 * y2
            x2, x1, y2, y1 = x1, v, y1, out
            y.append(out)
        x = y
    return x


def energy(channels):
    return sum(v * v for ch in channels for v in ch) / max(1, sum(len(ch) for ch in channels))


def main():
    if len(sys.argv) not in (3, 5):
        sys.exit(__doc__)
    rate, old = read_float_wav(sys.argv[1])
    new_rate, new = read_float_wav(sys.argv[2])
    if new_rate != rate or len(new) != len(old) or len(new[0]) != len(old[0]):
        sys.exit("the two renders differ in rate, channels or length")

    difference = sum((n - o) ** 2 for oc, nc in zip(old, new) for o, n in zip(oc, nc))
    reference = sum(o * o for oc in old for o in oc)
    print(f"  relative difference   {db(difference / max(reference, 1e-30)):8.1f} dB (golden test: below -100)")
    for name, pick in (("peak", lambda c: max(abs(v) for ch in c for v in ch) ** 2), ("RMS", energy)):
        a, b = db(pick(old)), db(pick(new))
        print(f"  {name:<21} {a:8.2f} -> {b:8.2f} dBFS ({b - a:+.2f})")

    if len(sys.argv) == 5:
        reports = [json.load(open(p))["files"][0] for p in sys.argv[3:5]]
        for label, key, unit in (("loudness", "loudnessInLUFS", "LUFS"), ("loudness range", "loudnessRangeInLU", "LU")):
            a, b = (r.get(key) for r in reports)
            if a is not None and b is not None:
                print(f"  {label:<21} {a:8.2f} -> {b:8.2f} {unit} ({b - a:+.2f})")

    print("  octave band levels (dB):")
    centre = 31.25
    while centre < rate / 2.5:
        a = db(energy([band_pass(ch, rate, centre) for ch in old]))
        b = db(energy([band_pass(ch, rate, centre) for ch in new]))
        print(f"    {centre:8.0f} Hz {a:8.2f} -> {b:8.2f} ({b - a:+.2f})")
        centre *= 2.0


if __name__ == "__main__":
    main()
