#!/usr/bin/env python3
"""The measured layers compile with the benchmarks' flags in an optimised configuration.

Usage: shipped_flags_test.py BUILD_DIR BUILD_TYPE RELEASE_FLAGS SOURCE_DIR

Reads the compile commands CMake wrote for this build tree and checks that every source file of
engine/, effects/, model/ and core/fft/ is compiled at the Release configuration's optimisation level (the
last -O option the compiler sees wins) and with each of its other flags. Debug trees are skipped
(exit 77): they are unoptimised on purpose.
"""
import json
import os
import shlex
import sys

MEASURED = ("engine/", "effects/", "model/", "core/fft/")


def optimisation(tokens):
    level = "-O0"
    for token in tokens:
        if token.startswith("-O"):
            level = token
    return level


def main():
    build_dir, build_type, release_flags, source_dir = sys.argv[1:5]
    if build_type not in ("RelWithDebInfo", "Release", "MinSizeRel"):
        print(f"skipped: a {build_type or 'plain'} build is not a shipped configuration")
        return 77
    wanted = shlex.split(release_flags)
    wanted_level = optimisation(wanted)
    others = [flag for flag in wanted if not flag.startswith("-O")]
    with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as f:
        commands = json.load(f)
    source_dir = os.path.realpath(source_dir) + os.sep
    checked = 0
    faults = []
    for entry in commands:
        path = os.path.realpath(entry["file"])
        if not path.startswith(source_dir):
            continue
        relative = path[len(source_dir):]
        if not relative.startswith(MEASURED):
            continue
        tokens = shlex.split(entry["command"]) if "command" in entry else entry["arguments"]
        level = optimisation(tokens)
        missing = [flag for flag in others if flag not in tokens]
        if level != wanted_level or missing:
            faults.append(f"{relative}: {level} (want {wanted_level}), missing {missing}")
        checked += 1
    if checked == 0:
        print("no source of the measured layers in compile_commands.json")
        return 1
    for fault in faults:
        print(fault)
    print(f"{checked} sources of {', '.join(MEASURED)} checked against '{release_flags}'")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
