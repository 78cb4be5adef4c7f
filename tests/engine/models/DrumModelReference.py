"""Frame generator reference: a second implementation of the voice frame rules in double
precision, from the text of the rules, to check engine/models/DrumModel.cpp against.

stdin: JSON {"a": blob, "b": blob, "models": table, "cases": [...]} where a blob is
{"time": 7 x 41, "band": 6 x 49, "density": f, "decay": 7}, the table is the drum model table as
[model][layer] = {"gains": 12, "time": 7 x 20, "offsets": 6 x 20}, and a case is
{"model", "level", "mix", "shift", "contrast", "gain", "hops", "frames": [[80 floats] ...],
 "tail": f}. Prints one line per case: the largest error relative to the frame's peak, and the tail
level error.
"""
import json
import math
import sys


class Cursor:
    def __init__(self, a, b, w0):
        self.a, self.b, self.n = a, b, len(a)
        self.i, self.d0, self.d1, self.c2, self.c3 = -1, 0.0, 1.0 / w0, 0.0, 0.0
        self.h = self.hp = self.hn = w0
        self.s, self.xl = 0.0, -w0

    def _advance(self, x, width):
        while self.i < self.n - 1 and x >= self.xl + self.h:
            self.i += 1
            self.xl += self.h
            self.s += (self.h * self.c2 + self.d0) * self.h
            self.d0 = self.d1
            self.hp = self.h
            self.h = self.hn
            k = min(self.i + 1, self.n - 2)
            self.hn = width(k)
            h, hn = self.h, self.hn
            self.d1 = (hn * hn + h * h) / (hn * h * (hn + h))
            self.c3 = (((0.5 / self.hp + 0.5 / hn) * h) ** 2 - 1) * 0.2
            self.c2 = (self.d1 - (self.c3 + 1) * self.d0) / ((self.c3 + 2) * h)

    def eval(self, x):
        if x < self.a[0]:
            return 0.0
        self._advance(x, lambda k: max(self.a[k + 1] - self.a[k], 1e-9))
        h, t = self.h, x - self.xl
        return self.s + (t * self.c2 + self.d0) * h * h * t / (t * self.c3 * (h - t) + h * h)

    def eval_blend(self, x, m):
        if x < self.a[0]:
            return 0.0
        self._advance(x, lambda k: (1 - m) * (self.a[k + 1] - self.a[k]) + m * (self.b[k + 1] - self.b[k]))
        h, t = self.h, x - self.xl
        num = max((t * self.c2 + self.d0) * h * h * t, 1e-30)
        den = max(t * self.c3 * (h - t) + h * h, num / 2)
        return self.s + num / den


def warp(x):
    return x if x < 25 else 25 + math.log(x / 25) / math.log(1.04)


def unwarp(u):
    return u if u < 25 else 25 * 1.04 ** (u - 25)


def lerp_row(row, x):
    k = min(max(int(x), 0), 18)
    return row[k] + (row[k + 1] - row[k]) * (x - k)


def bilinear(table, r, q):
    r = min(max(r, 0.0), 5.0)
    q = min(max(q, 0.0), 19.0)
    ri, qi = min(int(r), 4), min(int(q), 18)
    fr, fq = r - ri, q - qi
    top = table[ri][qi] + (table[ri][qi + 1] - table[ri][qi]) * fq
    bottom = table[ri + 1][qi] + (table[ri + 1][qi + 1] - table[ri + 1][qi]) * fq
    return top + (bottom - top) * fr


def contrast_curve(values, a):
    out = []
    for x in values:
        if a > 0:
            y = max(x - 0.1 * a, 0)
            t = (0.1 * y + 1) * y * y / ((0.4 * y + 0.4) * y + 0.15)
            x = x + (t - x) * a
        elif a < 0:
            b = -a
            x = x * (1 - b + 0.2 * b * x / (x * x + (0.1 - 0.08 * b) ** 2))
        out.append(x)
    return out


class Voice:
    def __init__(self, A, B, table, case):
        self.A, self.B, self.table = A, B, table
        self.model, self.level = case["model"], case["level"]
        self.m, self.shift, self.contrast = case["mix"], case["shift"], case["contrast"]
        self.gain = case["gain"]
        ms = self.m
        self.cursors = []
        for c in range(7):
            a, b = A["time"][c], B["time"][c]
            w0 = (1 - ms) * (a[1] - a[0]) + ms * (b[1] - b[0])
            self.cursors.append(Cursor(a, b, w0))
        self.index = [0.0] * 7
        self.row = [0.0] * 7
        self.td = [0.0] * 8
        self.w = 0.0
        self.frame_time = 0.0
        self.tail = 1.0
        self.rand = 123
        self.gains = [1.0] * 12
        if self.model >= 0:
            lo, hi, f = self.layers()
            self.gains = [(1 - f) * lo["gains"][i] + f * hi["gains"][i] for i in range(12)]

    def layers(self):
        lv = self.level
        p = lv * 3 / 0.78740156 if lv < 0.78740156 else (lv - 0.78740156) / 0.21259844 + 3
        p = min(max(p, 0), 3.999)
        L = int(p)
        layers = self.table[self.model]
        return layers[L], layers[L + 1], p - L

    def next_random(self):
        r = self.rand
        r ^= (r << 5) & 0xFFFFFFFF
        r ^= r >> 7
        self.rand = r
        return r

    def next_frame(self, hops):
        self.frame_time += hops
        w = warp(self.frame_time)
        frame = self.render(w - self.w)
        return [v * v for v in frame]

    def render(self, step):
        A, B, m = self.A, self.B, self.m
        w = self.w + step
        self.w = w
        D = (1 - m) * math.sqrt(A["density"]) + (m * math.sqrt(B["density"]) if m > 0 else 0)
        D += (2.2 - D) * min(max(-self.contrast, 0), 1)
        G = self.gain / max(D, 1e-6)
        model = self.model >= 0
        if model:
            lo, hi, f = self.layers()
        if step > 0:
            if w < 96:
                x = w * 20 / 96
                for c in range(7):
                    t = w
                    if model:
                        t = (1 - f) * lerp_row(lo["time"][c], x) + f * lerp_row(hi["time"][c], x)
                    v = self.cursors[c].eval_blend(t, m)
                    self.td[c] = min(max((v - self.index[c]) / step - 0.17585784, 0), 20)
                    self.index[c] = v
                    self.row[c] = min(max(v / 8, 0), 4.999)
            else:
                dt = max((unwarp(w) - unwarp(w - step)) / 689.0625, 0)
                for c in range(7):
                    tau = max((1 - m) * A["decay"][c] + m * B["decay"][c], 0.001)
                    self.td[c] *= tau / (tau + dt)
                    r = self.next_random()
                    self.row[c] = min(max(self.row[c] + (r * 2.3283e-10 - 0.5) * 0.01, 3.999), 4.999)
                self.tail = max(0, max(self.td[:7])) ** 2
        pos = [0.0] * 49
        pos[48] = 80.0
        for j in range(48):
            s, t = j // 8, (j % 8) / 8
            p = (1 - t) * self.row[s] + t * self.row[s + 1]
            k = int(p)
            fk = p - k
            lower = (1 - m) * A["band"][k][j] + m * B["band"][k][j]
            upper = (1 - m) * A["band"][k + 1][j] + m * B["band"][k + 1][j]
            pos[j] = (1 - fk) * lower + fk * upper
        if model:
            off = [0.0] * 9
            for c in range(7):
                col = pos[8 * c] * 0.23749876
                off[c + 1] = ((1 - f) * bilinear(lo["offsets"], self.row[c], col)
                              + f * bilinear(hi["offsets"], self.row[c], col))
            off[0] = 0.1 * (2 * off[1] - off[2])
            off[8] = 0.1 * (2 * off[7] - off[6])
            for j in range(49):
                x = j * 0.124875
                i = int(x)
                fj = x - i
                pos[j] += 0.5 * ((1 - fj) ** 2 * off[i] + (2 * fj - 2 * fj * fj + 1) * off[i + 1]
                                 + fj * fj * off[i + 2])
        sh = self.shift
        i0 = min(max(int(sh), 0), 80)
        cut = max(int(-sh), 0)
        i1 = 80 - cut
        frame = [0.0] * 80
        cur = Cursor(pos, pos, pos[1] - pos[0])
        prev = cur.eval(i0 - sh)
        dens = [0.0] * 80
        for i in range(i0, i1):
            nxt = cur.eval(i + 1 - sh)
            dens[i] = nxt - prev
            prev = nxt
        pos[48] = 80.001
        stops = pos + [160.0, 240.0, 1e9, 1e9]
        idx = 0
        for i in range(i0, i1):
            x = i - sh
            while stops[idx + 1] < x:
                idx += 1
            p = ((x - stops[idx]) / (stops[idx + 1] - stops[idx]) + idx) / 8
            ci = max(int(p), 0)
            fr = p - ci
            d = max(dens[i] - 0.25220588, 0)
            frame[i] = ((1 - fr) * self.td[ci] + fr * self.td[ci + 1]) * d
        frame[i0:i1] = contrast_curve(frame[i0:i1], self.contrast)
        for i in range(i0, i1):
            frame[i] *= G
            if model:
                g = self.gains + [self.gains[11]]
                x = i * 0.13923874
                k = int(x)
                frame[i] *= g[k] + (g[k + 1] - g[k]) * (x - k)
        return frame


data = json.load(sys.stdin)
for case in data["cases"]:
    voice = Voice(data["a"], data["b"], data["models"], case)
    worst = 0.0
    for ours in case["frames"]:
        ref = voice.next_frame(case["hops"])
        peak = max(max(ref), max(ours), 1e-20)
        worst = max(worst, max(abs(x - y) for x, y in zip(ours, ref)) / peak)
    print(worst, abs(voice.tail - case["tail"]) / max(voice.tail, 1e-12), voice.w)
