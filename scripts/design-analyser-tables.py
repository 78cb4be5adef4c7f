#!/usr/bin/env python3
"""Designs the analyser's front-end tables and writes engine/analyser/AnalyserTables.cpp.

The analyser measures 80 band powers per 64-sample hop at 44.1 kHz from 256-point frames:
  window      256 floats, sin(pi i / 256)^2.4 scaled to sum 2 (a bin-centred sinusoid of amplitude
              A gets bin magnitude A);
  bin weights per band, a first bin s2 and 3 (bands 0..8) or 4 weights: a complex sum of the
              frame's bins around the band centre;
  taps        per band, T1 complex taps c_0..c_(T1-1) of a kernel that runs across frames
              (c_m for frame -m, conj(c_m) for frame +m): low bands get a resolution finer than
              the bin spacing from it;
  power part  bands 50..79: a first bin s3, a scale on the complex part and weights of the
              frame's power spectrum (the high bands are wider than the complex part can reach).

Design target: for a steady complex exponential of unit amplitude, band b's power is
4 g(x - b), x the frequency's fractional band position and g(u) = exp(-1.275 u^2 - 0.0876 u^4)
(0.72 at 0.5, 0.256 at 1, 0.038 at 1.5, 0.0015 at 2); summed over bands that is nearly flat.
Complex part: alternating least squares of the amplitude response |Y H| against 2 sqrt(g) (bin
weights with taps fixed, then taps with weights fixed), weighted uniformly in band units. Power
part: non-negative least squares of the power response against 4 g.

Usage: design-analyser-tables.py [output path]   (default engine/analyser/AnalyserTables.cpp;
"-": stdout). Prints the achieved response to stderr.
"""
import os
import sys

import numpy as np
from scipy.optimize import nnls

RATE = 44100.0
FRAME = 256
HOP = 64
BANDS = 80
T1 = [31, 30, 28, 27, 25, 24, 23, 21, 20, 19, 18, 17, 16, 15, 15, 14, 13, 12, 12, 11, 11, 10, 10,
      9, 9, 8, 8, 7, 7, 7, 6, 6, 6, 5, 5, 5, 5, 4, 4, 4, 4, 4] + [3] * 8 + [2] * 12 + [1] * 18
T2 = [4] * 9 + [5] * 71
T3 = [0] * 50 + [9, 10, 9, 10, 11, 11, 12, 12, 12, 13, 14, 15, 15, 15, 17, 18, 18, 19, 20, 21,
                 23, 23, 25, 26, 28, 29, 31, 32, 34, 31]
assert len(T1) == BANDS and sum(T1) == 601
assert len(T2) == BANDS and len(T3) == BANDS and sum(T3) == 563

# Band grid: centres evenly spaced on ln(1 + f / 228.7 Hz) from 24 Hz to 20 kHz, to float.
M0, M1 = np.log1p(24.0 / 228.7), np.log1p(20000.0 / 228.7)
SPACING = (M1 - M0) / 79.0
CENTRES = np.float32(228.7 * (np.exp(M0 + np.arange(BANDS) * SPACING) - 1.0)).astype(np.float64)

# Frequencies of the design, 0.5 Hz apart up to Nyquist, their band positions and the weight that
# makes every band unit count alike.
FREQS = np.arange(0.0, RATE / 2 + 0.25, 0.5)
POSITION = (np.log1p(FREQS / 228.7) - M0) / SPACING
DENSITY = 1.0 / ((228.7 + FREQS) * SPACING)  # band units per Hz
ROW_WEIGHT = np.sqrt(DENSITY / DENSITY.max())

WINDOW = np.sin(np.pi * np.arange(FRAME) / FRAME) ** 2.4
WINDOW *= 2.0 / WINDOW.sum()
WINDOW = WINDOW.astype(np.float32).astype(np.float64)


def shape(u):
    u = np.clip(u, -8.0, 8.0)
    return np.exp(-1.275 * u * u - 0.0876 * u ** 4)


def window_response(delta_hz):
    """Real response of the zero-phase window (centre sample at index 0) at an offset in Hz."""
    offsets = np.arange(FRAME) - FRAME // 2
    phase = 2.0 * np.pi * np.outer(delta_hz, offsets) / RATE
    return np.cos(phase) @ WINDOW


BIN_HZ = RATE / FRAME
BIN_RESPONSE = {}


def bin_response(k):
    if k not in BIN_RESPONSE:
        BIN_RESPONSE[k] = window_response(FREQS - k * BIN_HZ)
    return BIN_RESPONSE[k]


def tap_columns(count):
    """Columns of the kernel response: c_0 real, then Re and Im of c_1.. as 2 cos, 2 sin."""
    theta = 2.0 * np.pi * FREQS * HOP / RATE
    columns = [np.ones_like(FREQS)]
    for m in range(1, count):
        columns.append(2.0 * np.cos(m * theta))
        columns.append(2.0 * np.sin(m * theta))
    return np.stack(columns, axis=1)


def taps_from_vector(a):
    taps = [complex(a[0], 0.0)]
    for m in range(1, (len(a) + 1) // 2):
        taps.append(complex(a[2 * m - 1], a[2 * m]))
    return taps


def solve(matrix, target, ridge=1e-9):
    lhs = matrix.T @ matrix
    lhs += ridge * np.trace(lhs) / len(lhs) * np.eye(len(lhs))
    return np.linalg.solve(lhs, matrix.T @ target)


def design_complex(b):
    centre_bin = CENTRES[b] * FRAME / RATE
    first = max(int(np.floor(centre_bin)) - 1, 0)
    bins = [bin_response(first + i) for i in range(T2[b] - 1)]
    bins = np.stack(bins, axis=1)
    taps = tap_columns(T1[b])
    target = 2.0 * np.sqrt(shape(POSITION - b)) * ROW_WEIGHT

    weights = np.array([window_response(np.array([CENTRES[b] - (first + i) * BIN_HZ]))[0] / 2.0
                        for i in range(T2[b] - 1)])
    a = None
    for _ in range(30):
        y = bins @ weights
        a = solve(taps * (y * ROW_WEIGHT)[:, None], target)
        h = taps @ a
        weights = solve(bins * (h * ROW_WEIGHT)[:, None], target)
        peak = np.max(np.abs(weights))
        weights /= peak
        a *= peak
    response = (bins @ weights) * (taps @ a)
    return first, weights, taps_from_vector(a), response


def design_power(b, complex_power):
    centre_bin = CENTRES[b] * FRAME / RATE
    count = T3[b] - 2
    first = int(round(centre_bin - (count - 1) / 2.0))
    first = max(0, min(first, FRAME // 2 - (count - 1)))
    columns = [complex_power] + [bin_response(first + i) ** 2 for i in range(count)]
    matrix = np.stack(columns, axis=1) * ROW_WEIGHT[:, None]
    target = 4.0 * shape(POSITION - b) * ROW_WEIGHT
    solution, _ = nnls(matrix, target)
    power = np.stack(columns, axis=1) @ solution
    return first, solution[0], solution[1:], power


def design():
    bands = []
    total = np.zeros_like(FREQS)
    for b in range(BANDS):
        first, weights, taps, response = design_complex(b)
        band = {"s2": first, "weights": weights, "taps": taps}
        power = response ** 2
        if T3[b] > 0:
            s3, scale, power_weights, power = design_power(b, power)
            band.update(s3=s3, scale=scale, power_weights=power_weights)
        band["power"] = power
        total += power / 4.0
        bands.append(band)
    return bands, total


def report(bands, total):
    out = sys.stderr
    for b, band in enumerate(bands):
        power = band["power"]
        def at(offset):
            return np.interp(b + offset, POSITION, power)
        peak = at(0.0)
        far = power[np.abs(POSITION - b) >= 3.0].max() / peak if b > 0 else 0.0
        line = (f"band {b:2d}: peak {peak:6.3f}  rel "
                + " ".join(f"{at(o) / peak:6.4f}" for o in (-2, -1.5, -1, -0.5, 0.5, 1, 1.5, 2))
                + f"  far {far:.1e}")
        if "scale" in band:
            line += f"  scale {band['scale']:.3f}"
        print(line, file=out)
    inside = (POSITION >= 2.0) & (POSITION <= 77.0)
    print(f"sum over bands: {total[inside].min():.4f} .. {total[inside].max():.4f}", file=out)


def floats(values, per_line=6):
    text = []
    for v in values:
        digits = f"{float(np.float32(v)):.9g}"
        if not any(c in digits for c in ".en"):
            digits += ".0"
        text.append(digits + "f")
    lines = [", ".join(text[i:i + per_line]) for i in range(0, len(text), per_line)]
    return "    " + ",\n    ".join(lines)


def ints(values, per_line=20):
    text = [str(int(v)) for v in values]
    lines = [", ".join(text[i:i + per_line]) for i in range(0, len(text), per_line)]
    return "    " + ",\n    ".join(lines)


def write(bands, path):
    taps, bin_weights, power_weights = [], [], []
    for band in bands:
        for c in band["taps"]:
            taps += [c.real, c.imag]
        bin_weights += [band["s2"]] + list(band["weights"])
        if "scale" in band:
            power_weights += [band["s3"], band["scale"]] + list(band["power_weights"])
    assert len(taps) == 2 * 601 and len(power_weights) == 563
    text = f"""// Generated by scripts/design-analyser-tables.py; edit the script, not this file.
#include "engine/analyser/AnalyserTables.h"

const float kAnalyserWindow[kAnalyserFrameSize] = {{
{floats(WINDOW)}}};

const int kBandTapCounts[kAnalyserBandCount] = {{
{ints(T1)}}};

const int kBandBinWeightCounts[kAnalyserBandCount] = {{
{ints(T2)}}};

const int kBandPowerWeightCounts[kAnalyserBandCount] = {{
{ints(T3)}}};

// c_0 .. c_(T1 - 1) of band 0, then of band 1, ...: real and imaginary parts.
const float kBandTaps[2 * kBandTapTotal] = {{
{floats(taps)}}};

// Per band: the first bin, then the weights of the bins from it on.
const float kBandBinWeights[kBandBinWeightTotal] = {{
{floats(bin_weights)}}};

// Bands 50 to 79: the first bin, the scale on the complex part, then the power weights.
const float kBandPowerWeights[kBandPowerWeightTotal] = {{
{floats(power_weights)}}};
"""
    if path == "-":
        sys.stdout.write(text)
    else:
        with open(path, "w") as f:
            f.write(text)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "..", "engine", "analyser", "AnalyserTables.cpp")
    path = sys.argv[1] if len(sys.argv) > 1 else default
    bands, total = design()
    report(bands, total)
    write(bands, path)


if __name__ == "__main__":
    main()
