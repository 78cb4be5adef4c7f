"""Re-computes the engine's load-time and per-rate tables with numpy and compares them with the
tables the engine dumped on stdin (lines "name value value ..."). Prints "ok" or the mismatches."""
import sys
import numpy as np

dump = {}
for line in sys.stdin:
    parts = line.split()
    if parts:
        dump[parts[0]] = np.array([float(v) for v in parts[1:]])

errors = []


def check(name, expected, rtol=1e-6, atol=0.0):
    got = dump.get(name)
    expected = np.asarray(expected, dtype=np.float64)
    if got is None or got.shape != expected.shape:
        errors.append(f"{name}: shape {None if got is None else got.shape} != {expected.shape}")
        return
    bad = ~np.isclose(got, expected, rtol=rtol, atol=atol)
    if bad.any():
        i = int(np.argmax(bad))
        errors.append(f"{name}[{i}]: got {got[i]!r}, expected {expected[i]!r} ({bad.sum()} bad)")


# Band grid: 81 centres evenly spaced on ln(1 + f / 228.7).
mel = lambda f: np.log1p(f / 228.7)
i = np.arange(81)
centres = 228.7 * np.expm1(mel(24.0) + i * (mel(20000.0) - mel(24.0)) / 79)
centres32 = centres.astype(np.float32).astype(np.float64)
check("centres", centres)
widths = 0.9725 * np.diff(centres)
check("widths", np.append(widths, widths[-1]), rtol=1e-5)
low, high = centres[1] - centres[0], centres[79] - centres[78]
guarded = np.concatenate([24 - np.array([4, 3, 2, 1]) * low, centres[:80],
                          20000 + np.array([1, 2, 3, 4]) * high])
check("guarded", guarded, rtol=1e-6)
check("guarded_spot", [21091.656, 22183.3125, 23274.969, 24366.625], rtol=1e-6)
inv = 1 / np.diff(centres[:80])
inv = np.concatenate([[inv[0]] * 4, inv, [inv[-1]], [inv[-1]] * 4])
check("inv_spacing", inv, rtol=1e-4)

# Noise: two LCGs, a soft odd curve, a five-tap smoothing kernel.
def lcg(seed, a, c, n):
    out = np.empty(n, dtype=np.int64)
    x = seed
    for k in range(n):
        x = (x * a + c) & 0xFFFFFFFF
        out[k] = x - (1 << 32) if x >= (1 << 31) else x
    return out

def shape(v):
    u = v * 4.656613e-10
    return (1.264 - u * u) * u / (1 - 0.92 * u * u) * np.sqrt(0.5)

kernel = np.array([0.03204864, 0.42987856, 0.79268819, 0.42987856, 0.03204864])
sl = shape(lcg(12345, 1664525, 1013904223, 2053))
sr = shape(lcg(12345 * 123 - 456, 214013, 2531011, 2053))
left = np.convolve(sl, kernel, mode="valid")[:2048]
right = np.convolve(sr, kernel, mode="valid")[:2048]
check("noise_left", left, rtol=0, atol=2e-6)
check("noise_right", right, rtol=0, atol=2e-6)

# Oscillators: partial ratios per shape (the cumulative sums of the increments) and weights.
k = np.arange(512)
def ends_out_of_range(ratios):
    inc = np.diff(np.concatenate([[0.0], ratios]))
    return np.concatenate([inc, np.full(512 - len(inc), 1e6)])

fib = [1.0, 2.0]
while fib[-1] < 1000:
    fib.append(min(fib[-1] + fib[-2], 1000.0))

def chord(third):
    ratio = [1.0, third, 2 ** (7 / 12)]
    h = [0.0, 0.0, 0.0]
    values = []
    while len(values) < 512:
        cand = [np.ceil(hh * 1.0833 + 0.33) for hh in h]
        vals = [cand[s] * ratio[s] for s in range(3)]
        best = int(np.argmin(vals))  # first minimum: root, then third
        h[best] = cand[best]
        values.append(vals[best])
        if vals[best] > 1e6:
            break
    return ends_out_of_range(np.array(values))

incs = [
    np.ones(512),
    np.where(k == 0, 1.0, 2.0),
    np.ones(512),
    np.ones(512),
    2.0 ** np.where(k == 0, 0, np.minimum(k - 1, 12)),
    ends_out_of_range(np.array(fib)),
    np.sin(k) * 0.5 * k / (k + 20.0) + 1,
    2.0 ** ((k + 1) % 3 - 1.0),
    ends_out_of_range(np.array([1, 1.99966, 2.9979, 3.99941, 5.99625, 8.00062, 10.0812, 11.9921,
                                16.0182])),
    np.where(k == 0, 1.0, 2 ** np.minimum(7 * k / 12, 50) - 2 ** np.minimum(7 * (k - 1) / 12, 50)),
    chord(2 ** (4 / 12)),
    chord(2 ** (3 / 12)),
]
fade = np.ones(512)
a = (np.arange(16) + 0.5) / 16
fade[511 - np.arange(16)] = (3 - 2 * a) * a * a
for s in range(12):
    w = np.ones(512)
    if s == 2:
        w = 1.4 * np.sin((k + 1) * 0.27 * np.pi)
    if s == 3:
        w = 1.4 * np.sin((k + 1) * 0.12 * np.pi)
    if s == 6:
        w = incs[6].copy()
    check(f"osc_inc_{s}", incs[s], rtol=2e-6)
    check(f"osc_ratio_{s}", np.cumsum(incs[s])[:40], rtol=1e-5)
    check(f"osc_weight_{s}", w * fade, rtol=1e-5, atol=1e-6)

# Spot values the engine's behaviour is described by.
check("square_ratios", [1, 3, 5, 7, 9])
check("roundrobin_ratios", [1, 3, 3.5, 4.5, 6.5, 7])

# Per-rate tables.
for rate in (44100.0, 48000.0, 96000.0):
    B = 256 / rate
    w = np.append(widths, widths[-1])
    sparse = 0
    while sparse < 80 and w[sparse] * B < 1.3 and centres32[sparse] < rate / 2:
        sparse += 1
    first = int(B * centres32[sparse] + 0.5)
    last = min(int(B * (centres32[79] + w[79])), 127)
    count = last - first + 1
    tag = int(rate)
    check(f"counts_{tag}", [sparse, first, count, sparse + count])
    f = centres32[:sparse]
    check(f"sparse_bin_{tag}", np.floor(B * f))
    check(f"sparse_advance_{tag}", 64 / rate * f, rtol=1e-5)
    r = 0.5 * np.exp(-2 * np.pi * w[:sparse] * 64 / rate)
    check(f"sparse_noise_gain_{tag}", np.sqrt(1 - r * r), rtol=1e-5)
    check(f"sparse_rotation_abs_{tag}", r, rtol=1e-5)
    kk = np.arange(count)
    freq = (np.sin((0.01 * kk + 0.5) * kk) * 0.3 + first + kk) / B
    band = np.searchsorted(centres32, freq, side="left") - 1  # f_j < freq <= f_{j+1}
    check(f"range_band_{tag}", band)
    frac = (freq - centres32[band]) / (centres32[band + 1] - centres32[band])
    check(f"range_weight1_{tag}", frac, rtol=0, atol=2e-4)
    norm = 1 / np.sqrt(((1 - frac) * w[band] + frac * w[band + 1]) * B)
    check(f"range_norm_{tag}", norm, rtol=2e-4)
    # Phase advance of the quadratic at every band centre and half-way to the next one.
    pos = np.arange(80)
    check(f"quad_centre_{tag}", 64 / rate * centres[:80], rtol=1e-5)
    check(f"quad_half_{tag}", 64 / rate * 228.7 * np.expm1(
        mel(24.0) + (pos + 0.5) * (mel(20000.0) - mel(24.0)) / 79), rtol=2e-4)

print("ok" if not errors else "\n".join(errors))
