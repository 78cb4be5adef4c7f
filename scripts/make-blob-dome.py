#!/usr/bin/python3
"""Writes resources/blob_dome.jpg, the picture the blob editor's glass refracts.

A smooth 512 x 512 dome: a bright, slightly cool sky towards the top that falls off to a warm
floor, with a soft window highlight, so that a refracting surface shows bends and edges without
any detail of its own. Deterministic: the same script and Pillow give the same bytes.

Usage: make-blob-dome.py [output path]   (default resources/blob_dome.jpg; "-": stdout)
"""
import io
import sys

import numpy as np
from PIL import Image

SIZE = 512


def dome(size: int) -> np.ndarray:
    y, x = np.mgrid[0:size, 0:size].astype(np.float64)
    u = (x + 0.5) / size * 2.0 - 1.0
    v = 1.0 - (y + 0.5) / size * 2.0  # +1 at the top
    r = np.sqrt(u * u + v * v)

    # Sky to floor: a smooth vertical blend, lighter in the middle of the dome.
    t = 0.5 + 0.5 * np.tanh(1.8 * v)
    sky = np.array([0.80, 0.88, 1.00])
    floor = np.array([0.30, 0.24, 0.22])
    colour = floor + (sky - floor) * t[..., None]
    colour *= (1.0 - 0.35 * np.clip(r, 0.0, 1.4) ** 2)[..., None]

    # A soft window highlight up and to the left, and a fainter rim light at the lower right.
    def spot(cx, cy, radius, strength):
        d2 = ((u - cx) ** 2 + (v - cy) ** 2) / (radius * radius)
        return strength * np.exp(-d2)

    colour += spot(-0.35, 0.45, 0.40, 0.22)[..., None]
    colour += (spot(0.55, -0.55, 0.25, 0.12)[..., None]) * np.array([1.0, 0.9, 0.8])
    return np.clip(colour, 0.0, 1.0)


def main() -> int:
    out = sys.argv[1] if len(sys.argv) > 1 else "resources/blob_dome.jpg"
    pixels = np.round(dome(SIZE) * 255.0).astype(np.uint8)
    buffer = io.BytesIO()
    Image.fromarray(pixels, "RGB").save(buffer, format="JPEG", quality=90, subsampling=0,
                                        optimize=False, progressive=False)
    data = buffer.getvalue()
    if out == "-":
        sys.stdout.buffer.write(data)
    else:
        with open(out, "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
