# Reverb measurements for the effect tests. Reads little-endian float32 stereo (left block, then
# right block) from stdin; argv: sample rate, then one command.
#   decay LO HI        seconds per 30 dB of the Schroeder backward integral (fit from -5 to -25
#                      dB) of the band LO..HI Hz (a causal 4th-order Butterworth band-pass, so no
#                      band edge rings before the sound; 0 0: the whole band)
#   energy LO HI       energy in the band LO..HI Hz (spectral sum), in dB
#   unmerged LO HI C   the same for the signal before a low-band merge of coefficient C (the merge
#                      keeps L + R and filters L - R by 1 - H, H(z) = C / (1 - (1 - C) z^-1))
import sys
import numpy as np

rate = float(sys.argv[1])
command = sys.argv[2]
data = np.frombuffer(sys.stdin.buffer.read(), '<f4').astype(np.float64).reshape(2, -1)


def band(x, lo, hi):
    if lo <= 0 and hi <= 0:
        return x
    from scipy import signal
    sos = signal.butter(4, [lo, hi], btype='bandpass', fs=rate, output='sos')
    return signal.sosfilt(sos, x)


def band_energy(x, lo, hi):
    spectrum = np.abs(np.fft.rfft(x)) ** 2
    f = np.fft.rfftfreq(len(x), 1 / rate)
    weight = np.where((f > 0) & (f < rate / 2), 2.0, 1.0) / len(x)
    return (spectrum * weight)[(f >= lo) & (f <= hi)].sum()


def band_power(spectrum, lo, hi):
    f = np.fft.rfftfreq(data.shape[1], 1 / rate)
    weight = np.where((f > 0) & (f < rate / 2), 2.0, 1.0) / data.shape[1]
    return ((np.abs(spectrum) ** 2) * weight)[(f >= lo) & (f <= hi)].sum()


lo, hi = float(sys.argv[3]), float(sys.argv[4])
if command == 'decay':
    energy = sum(band(channel, lo, hi) ** 2 for channel in data)
    schroeder = np.cumsum(energy[::-1])[::-1]
    level = 10 * np.log10(schroeder / schroeder[0] + 1e-300)
    t = np.arange(len(level)) / rate
    fit = (level <= -5) & (level >= -25)
    slope = np.polyfit(t[fit], level[fit], 1)[0]
    print(-30 / slope)
elif command == 'energy':
    print(10 * np.log10(sum(band_energy(channel, lo, hi) for channel in data)))
elif command == 'unmerged':
    c = float(sys.argv[5])
    left, right = np.fft.rfft(data[0]), np.fft.rfft(data[1])
    w = 2 * np.pi * np.fft.rfftfreq(data.shape[1], 1 / rate) / rate
    h = c / (1 - (1 - c) * np.exp(-1j * w))
    total, difference = left + right, (left - right) / (1 - h)
    print(10 * np.log10((band_power(total, lo, hi) + band_power(difference, lo, hi)) / 2))
