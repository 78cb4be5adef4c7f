#!/usr/bin/env python3
"""orvek-shot run as a user runs it: pictures read back by Pillow, the state it leaves seen
through its pictures, and a wrong script refused with the line that is wrong.

Usage: orvek_shot_test.py <path to orvek-shot>. Exits non-zero on the first failure.
"""
import os
import subprocess
import sys
import tempfile

from PIL import Image

SHOT = sys.argv[1]
KIT = "/usr/share/hydrogen/data/drumkits/TR808EmulationKit"


def run(args, root):
    env = dict(os.environ, ORVEK_DATA_ROOT=root)
    return subprocess.run([SHOT] + args, env=env, capture_output=True, text=True)


def check(condition, message):
    if not condition:
        print("FAILED: " + message)
        sys.exit(1)


def main():
    with tempfile.TemporaryDirectory(prefix="orvek-shot-test-") as root:
        root += "/"
        # No script: the editor as it opens, at scale 2.
        opened = os.path.join(root, "open.png")
        r = run(["--scale", "2", "-o", opened], root)
        check(r.returncode == 0, "plain shot: " + r.stderr)
        with Image.open(opened) as image:
            check(image.size == (1584, 1204), "size at scale 2: %s" % (image.size,))

        # Every kind of action once; the Mix View tab leaves the Mix View's header on screen.
        script = os.path.join(root, "script.txt")
        shots = [os.path.join(root, "a.png"), os.path.join(root, "b.png")]
        with open(script, "w") as f:
            f.write("# a comment\n")
            f.write("hover 772 20\nclick 20 485\nrclick 400 300\nticks 2\n")
            f.write("drag 400 300 420 320 4\nwheel 700 100 1\nkey ctrl+z\nkey ctrl+shift+z\n")
            f.write("dblclick 300 200\naudio 0.1\nshot %s\n" % shots[0])
            f.write("click 410 20\nticks 3\nshot \"%s\"\n" % shots[1])
        r = run(["--import", KIT, "--dice", "5", "--script", script], root)
        check(r.returncode == 0, "script: " + r.stderr + r.stdout)
        for path in shots:
            with Image.open(path) as image:
                check(image.size == (792, 602), "size of %s: %s" % (path, image.size))
        with Image.open(shots[0]) as a, Image.open(shots[1]) as b:
            check(a.convert("RGB").tobytes() != b.convert("RGB").tobytes(),
                  "the Mix View tab changed nothing on screen")

        # A wrong line is refused by number.
        with open(script, "w") as f:
            f.write("ticks 1\nclick 10\n")
        r = run(["--script", script], root)
        check(r.returncode == 1 and "line 2" in r.stderr, "bad script: %d %s" % (r.returncode, r.stderr))
        r = run([], root)
        check(r.returncode == 2, "no output and no script")

        # The help names what each option takes, without the option library's placeholders, and
        # gives the script language itself.
        r = run(["--help"], root)
        check(r.returncode == 0, "--help")
        for placeholder in ("FLOAT", "INT", "TEXT:", "[0 - ", "main.cpp"):
            check(placeholder not in r.stdout, "%r in --help:\n%s" % (placeholder, r.stdout))
        for part in ("--dice SEED", "drag X1 Y1 X2 Y2", "answer-file PATH", "shot FILE.png",
                     "ORVEK_DATA_ROOT"):
            check(part in r.stdout, "%r missing from --help:\n%s" % (part, r.stdout))
        r = run(["--scale", "9", "-o", opened], root)
        check(r.returncode == 2 and "--scale" in r.stderr and "--audio-first" not in r.stderr,
              "a bad value without the whole help: " + r.stderr)
    print("orvek-shot: all checks passed")


main()
