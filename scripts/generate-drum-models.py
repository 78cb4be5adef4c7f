#!/usr/bin/env python3
"""Writes engine/models/DrumModelTable.cpp, the built-in drum model table.

Each model has five layers, picked by the note's level: 0 (softest) .. 2, then 3 (level 100/127,
neutral: gains 1, time knots on the diagonal, offsets near 0), then 4 (hardest). A layer holds
  - 12 band gain knots over bands 0..79 (spectral balance at that level),
  - 7 rows (one per time curve, low to high bands) of 20 time knots: knot k is the warped time
    (0..96) the blob is read at while the voice is at 4.8 k; above the diagonal the sound is read
    faster, i.e. decays sooner,
  - 6 rows (time-grid rows, attack to tail) of 20 band offsets (in bands, over band positions
    0..80), added to the blob's band positions: positive moves the sound up.
Softer layers are darker and shorter; harder ones brighter, longer, and drums start sharp (a
pitch glide falling from the attack). A few values are fixed by hand (anchors below); the rest is
drawn from the smooth shapes here, with no randomness, so the output is reproducible.

Usage: generate-drum-models.py [output path]   (default engine/models/DrumModelTable.cpp; "-": stdout)
"""
import math
import os
import sys

MODELS = ["Kick", "Snare", "Tom", "Hihat Closed", "Hihat Open", "Crash", "Piano"]
LAYERS, GAINS, TIME_ROWS, OFFSET_ROWS, COLUMNS = 5, 12, 7, 6, 20
NEUTRAL = 3
SOFT_SCALE = {0: 1.0, 1: 0.62, 2: 0.3}  # how far soft layers 1, 2 sit from neutral toward layer 0

# Band gains of the softest (0) and hardest (4) layers; knot i sits at band i / 0.13923874.
GAIN_SHAPES = {
    "Kick": ([1.496, 1.306, 1.183, 1.118, 0.965, 0.749, 0.598, 0.531, 0.528, 0.592, 0.754, 0.952],
             [0.92, 1.00, 1.08, 1.12, 1.15, 1.22, 1.35, 1.48, 1.55, 1.50, 1.38, 1.25]),
    "Snare": ([1.25, 1.30, 1.28, 1.15, 1.00, 0.86, 0.74, 0.66, 0.62, 0.60, 0.62, 0.66],
              [0.95, 0.98, 1.02, 1.08, 1.15, 1.25, 1.38, 1.50, 1.58, 1.60, 1.52, 1.40]),
    "Tom": ([1.40, 1.42, 1.30, 1.10, 0.90, 0.75, 0.64, 0.58, 0.55, 0.56, 0.60, 0.66],
            [0.95, 1.00, 1.05, 1.12, 1.20, 1.30, 1.40, 1.45, 1.42, 1.35, 1.25, 1.15]),
    "Hihat Closed": ([0.70, 0.70, 0.72, 0.76, 0.82, 0.90, 1.00, 0.96, 0.86, 0.74, 0.62, 0.55],
                     [1.05, 1.05, 1.05, 1.06, 1.08, 1.12, 1.18, 1.26, 1.34, 1.40, 1.42, 1.38]),
    "Hihat Open": ([0.72, 0.72, 0.74, 0.78, 0.84, 0.92, 1.00, 0.95, 0.84, 0.72, 0.60, 0.52],
                   [1.04, 1.04, 1.05, 1.06, 1.08, 1.11, 1.16, 1.24, 1.31, 1.36, 1.38, 1.34]),
    "Crash": ([1.15, 1.18, 1.20, 1.18, 1.10, 1.00, 0.88, 0.76, 0.66, 0.58, 0.52, 0.48],
              [0.90, 0.92, 0.96, 1.00, 1.06, 1.14, 1.24, 1.36, 1.48, 1.56, 1.60, 1.58]),
    "Piano": ([2.960, 2.60, 2.10, 1.65, 1.25, 0.98, 0.80, 0.66, 0.56, 0.49, 0.44, 0.408],
              [0.85, 0.88, 0.92, 0.98, 1.06, 1.18, 1.34, 1.52, 1.70, 1.82, 1.88, 1.85]),
}

# Time-reading bend a per time curve (low to high bands) for layers 0 and 4:
# read time = 96 (u + a u (1 - u)), u = k / 19, monotone for |a| < 1.
TIME_BENDS = {
    "Kick": ((0.225, 0.35), (-0.08, -0.12)),
    "Snare": ((0.20, 0.30), (-0.12, -0.06)),
    "Tom": ((0.25, 0.38), (-0.15, -0.10)),
    "Hihat Closed": ((0.40, 0.45), (-0.10, -0.10)),
    "Hihat Open": ((0.30, 0.38), (-0.18, -0.22)),
    "Crash": ((0.28, 0.35), (-0.25, -0.30)),
    "Piano": ((0.15, 0.35), (-0.05, 0.05)),
}

# Band offsets of layers 0 and 4 per time-grid row (attack to tail), peak over the columns.
OFFSET_ROWS_SHAPE = {
    "Kick": ([1.2, 2.0, 3.5, 5.5, 7.6, 9.68], [4.0, 2.5, 1.2, 0.5, 0.2, 0.0]),
    "Snare": ([-1.5, -1.2, -0.8, -0.5, -0.3, -0.2], [3.0, 1.8, 0.9, 0.4, 0.2, 0.1]),
    "Tom": ([-17.55, -15.0, -12.0, -9.5, -8.0, -7.0], [6.0, 4.0, 2.0, 0.8, 0.3, 0.0]),
    "Hihat Closed": ([-2.5, -2.2, -2.0, -1.8, -1.6, -1.5], [1.5, 1.2, 1.0, 0.8, 0.6, 0.5]),
    "Hihat Open": ([-3.0, -2.7, -2.4, -2.1, -1.9, -1.7], [2.0, 1.6, 1.3, 1.0, 0.8, 0.6]),
    "Crash": ([-4.0, -3.5, -3.0, -2.6, -2.3, -2.0], [3.0, 2.4, 1.8, 1.4, 1.0, 0.8]),
    "Piano": ([-1.0, -0.8, -0.6, -0.5, -0.4, -0.3], [0.8, 0.5, 0.3, 0.2, 0.1, 0.0]),
}

# Ripple of the neutral layer's offsets and time knots (it is near, not exactly, the identity).
NEUTRAL_OFFSET_RIPPLE = {"Kick": 0.5, "Snare": 0.9, "Tom": 1.4, "Hihat Closed": 0.7,
                         "Hihat Open": 0.8, "Crash": 1.1, "Piano": 0.6}
NEUTRAL_TIME_RIPPLE = 0.04

# Values fixed by hand: (model, layer, kind, row, first knot, values).
ANCHORS = [
    ("Kick", 0, "time", 0, 1, [6.13, 12.02, 17.88]),
    ("Kick", 3, "time", 0, 1, [5.06, 10.09, 15.06]),
]


def column_profile(q):
    """0 at both ends, 1 in the middle: offsets never move band 0 or band 80."""
    if q in (0, COLUMNS - 1):
        return 0.0
    return math.sin(math.pi * q / (COLUMNS - 1))


def gains(model, layer):
    if layer == NEUTRAL:
        return [1.0] * GAINS
    soft, hard = GAIN_SHAPES[model]
    if layer == 4:
        return list(hard)
    s = SOFT_SCALE[layer]
    return [g ** s for g in soft]  # geometric blend toward 1


def time_knots(model, index, layer):
    rows = []
    (soft_lo, soft_hi), (hard_lo, hard_hi) = TIME_BENDS[model]
    for c in range(TIME_ROWS):
        f = c / (TIME_ROWS - 1)
        if layer == NEUTRAL:
            a = 0.0
        elif layer == 4:
            a = hard_lo + (hard_hi - hard_lo) * f
        else:
            a = (soft_lo + (soft_hi - soft_lo) * f) * SOFT_SCALE[layer]
        row = []
        for k in range(COLUMNS):
            u = k / (COLUMNS - 1)
            t = 96.0 * (u + a * u * (1.0 - u))
            if layer == NEUTRAL:
                t += NEUTRAL_TIME_RIPPLE * math.sin(1.7 * k + 0.9 * c + index) * (0 < k < COLUMNS - 1)
            row.append(t)
        if layer == NEUTRAL:
            row[-1] = 96.0 + 0.02 * math.sin(index + c)
        rows.append(row)
    return rows


def band_offsets(model, index, layer):
    rows = []
    soft, hard = OFFSET_ROWS_SHAPE[model]
    for r in range(OFFSET_ROWS):
        if layer == NEUTRAL:
            amp = NEUTRAL_OFFSET_RIPPLE[model]
            row = [amp * column_profile(q) * math.sin(2.1 * q / (COLUMNS - 1) * math.pi + 1.3 * r + index)
                   for q in range(COLUMNS)]
        else:
            peak = hard[r] if layer == 4 else soft[r] * SOFT_SCALE[layer]
            # Peak value reached exactly at the profile's largest column.
            top = max(column_profile(q) for q in range(COLUMNS))
            row = [peak * column_profile(q) / top for q in range(COLUMNS)]
        rows.append(row)
    return rows


def build():
    table = []
    for index, model in enumerate(MODELS):
        layers = []
        for layer in range(LAYERS):
            layers.append({"gains": gains(model, layer),
                           "time": time_knots(model, index, layer),
                           "offsets": band_offsets(model, index, layer)})
        table.append(layers)
    for model, layer, kind, row, first, values in ANCHORS:
        target = table[MODELS.index(model)][layer][kind][row]
        target[first:first + len(values)] = values
    return table


def fmt(v):
    text = f"{v:.4f}".rstrip("0")
    if text.endswith("."):
        text += "0"
    if text in ("-0.0",):
        text = "0.0"
    return text + "f"


def render(table):
    out = ["// Generated by scripts/generate-drum-models.py; edit the script, not this file.",
           "// The built-in drum models: 5 level layers each of band gains, time knots and band"
           " offsets.",
           '#include "engine/models/DrumModel.h"', "",
           "// clang-format off",
           "const DrumModel drumModels[kDrumModelCount] = {"]
    for model, layers in zip(MODELS, table):
        out.append(f'  {{"{model}", {{')
        for layer in layers:
            out.append("    {")
            out.append("      {" + ", ".join(fmt(g) for g in layer["gains"]) + "},")
            out.append("      {")
            for row in layer["time"]:
                out.append("        {" + ", ".join(fmt(v) for v in row) + "},")
            out.append("      },")
            out.append("      {")
            for row in layer["offsets"]:
                out.append("        {" + ", ".join(fmt(v) for v in row) + "},")
            out.append("      },")
            out.append("    },")
        out.append("  }},")
    out.append("};")
    out.append("// clang-format on")
    return "\n".join(out) + "\n"


def main():
    text = render(build())
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "engine", "DrumModelTable.cpp")
    if path == "-":
        sys.stdout.write(text)
    else:
        with open(path, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
