#!/usr/bin/env python3
"""The parameters a VST3 host shows (orvek-vst3-host list-params on the built bundle) are the
renderer's host parameters (orvek-render --list-params): names, kinds, ranges, default texts."""
import os
import subprocess
import sys
import tempfile


def main():
    render, vst3_host, bundle = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as root:
        env = dict(os.environ, ORVEK_DATA_ROOT=root)
        ours = subprocess.run([render, "--list-params"], env=env, check=True,
                              capture_output=True, text=True).stdout
        host = subprocess.run([vst3_host, "list-params", bundle], env=env, check=True,
                              capture_output=True, text=True).stdout
    ours = ours.split("output buses:")[0].splitlines()
    host = host.splitlines()
    if ours != host:
        for a, b in zip(ours, host):
            if a != b:
                print("renderer: %s\nVST3:     %s" % (a, b))
                break
        print("%d renderer lines, %d VST3 lines" % (len(ours), len(host)))
        return 1
    if not ours[0].startswith("117 "):
        print("unexpected parameter count: " + ours[0])
        return 1
    print("%s, the same in both" % ours[0])
    return 0


if __name__ == "__main__":
    sys.exit(main())
