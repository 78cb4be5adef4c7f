"""Overlap-add reference for the resynthesiser, built on numpy's irfft from the index rules.

stdin: a header line "size hop channels hops filter c0 c1 c2 rate", then lines
  S hop bin re im w0 [w1]       sparse bin, one weight per channel
  R hop channel bin re im       one value of a bin run
  P hop channel freq re im bph  partial (frequency in Hz, bins per hertz)
  O channel v0 v1 ...           the samples our resynthesiser delivered, hop after hop
Prints, per channel, the largest difference to the reference and the reference's peak.
"""
import sys
import numpy as np
import scipy.signal

lines = sys.stdin.read().strip().split("\n")
size, hop, channels, hops, filt = (int(v) for v in lines[0].split()[:5])
c0, c1, c2, rate = (float(v) for v in lines[0].split()[5:9])
# Every resynthesiser ends in a subsonic high-pass: scipy's design is the oracle.
subsonic = scipy.signal.butter(8, 25.0, "highpass", fs=rate, output="sos")
guard = 4
half = size // 2

# spectrum[h][c]: complex bins -4 .. half-1, stored at index bin + 4
spectrum = np.zeros((hops, channels, half + guard), complex)
ours = {}
for line in lines[1:]:
    f = line.split()
    if f[0] == "S":
        h, b = int(f[1]), int(f[2])
        v = float(f[3]) + 1j * float(f[4])
        for c in range(channels):
            spectrum[h, c, b + guard] += float(f[5 + c]) * v
    elif f[0] == "R":
        h, c, b = int(f[1]), int(f[2]), int(f[3])
        spectrum[h, c, b + guard] += float(f[4]) + 1j * float(f[5])
    elif f[0] == "P":
        h, c = int(f[1]), int(f[2])
        pos = float(f[3]) * float(f[6])
        i = int(np.floor(pos))
        u = pos - i
        v = float(f[4]) + 1j * float(f[5])
        spectrum[h, c, i + guard] += (1 - (0.27 * u + 0.73) * u) * v
        if i + 1 < half:
            spectrum[h, c, i + 1 + guard] += (1 - (0.27 * (1 - u) + 0.73) * (1 - u)) * v
    elif f[0] == "O":
        ours[int(f[1])] = np.array(f[2:], float)

window = np.array(sys.argv[1:], float) if len(sys.argv) > 1 else None
for c in range(channels):
    out = np.zeros(hops * hop + size)
    for h in range(hops):
        s = spectrum[h, c]
        if not np.any(s):
            continue
        x = np.zeros(half + 1, complex)  # bins 0 .. half (Nyquist left empty)
        x[:half] = s[guard:]
        # bins -k are the conjugate mirrors of bins k
        x[1:guard + 1] += np.conj(s[guard - 1::-1])
        x[0] = 2 * x[0].real
        y = np.fft.irfft(x, size) * size
        out[h * hop: h * hop + size] += np.roll(y, half) * window
    ref = out[:hops * hop]
    if filt:
        ref = scipy.signal.lfilter([c1, c2], [1.0, c0], ref)
    ref = scipy.signal.sosfilt(subsonic, ref)
    print(np.max(np.abs(ref - ours[c])), np.max(np.abs(ref)))
