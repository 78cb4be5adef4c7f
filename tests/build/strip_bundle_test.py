#!/usr/bin/env python3
"""The install step's stripping of the bundle, on a copy of the built bundle.

Usage: strip_bundle_test.py CMAKE STRIP_SCRIPT BUNDLE VST3_HOST OUTPUT_DIR

After cmake/StripBundle.cmake the module holds no debug sections, names its debug file in
.gnu_debuglink with that file's CRC-32 (checked with zlib, not with binutils), the debug file holds
the debug information, and the stripped module still loads and describes itself exactly as the
unstripped one does.
"""
import os
import shutil
import struct
import subprocess
import sys
import zlib


def sections(path):
    """Section name -> (offset, size), from readelf's wide section table."""
    out = subprocess.run(["readelf", "-SW", path], check=True, capture_output=True, text=True).stdout
    table = {}
    for line in out.splitlines():
        line = line.strip()
        if not line.startswith("["):
            continue
        fields = line.split("]", 1)[1].split()
        if len(fields) >= 5 and fields[0].startswith("."):
            table[fields[0]] = (int(fields[3], 16), int(fields[4], 16))
    return table


def moduleinfo(host, bundle):
    return subprocess.run([host, "moduleinfo", bundle], check=True, capture_output=True, text=True).stdout


def main():
    cmake, script, bundle, host, output = sys.argv[1:6]
    copy = os.path.join(output, "strip-bundle", "Orvek.vst3")
    shutil.rmtree(os.path.dirname(copy), ignore_errors=True)
    shutil.copytree(bundle, copy)
    module = os.path.join(copy, "Contents", "x86_64-linux", "Orvek.so")
    # A Release tree is built without -g: its module has no debug information to keep, but is
    # stripped and linked the same way.
    had_debug_info = ".debug_info" in sections(module)

    subprocess.run([cmake, f"-DBUNDLE={copy}", "-P", script], check=True)

    after = sections(module)
    debug_sections = sorted(name for name in after if name.startswith(".debug"))
    assert not debug_sections, f"still in the module: {debug_sections}"
    assert ".symtab" not in after, "the module keeps its full symbol table"
    debug = os.path.join(copy, "Contents", "x86_64-linux", ".debug", "Orvek.so.debug")
    if had_debug_info:
        assert ".debug_info" in sections(debug), "the debug file lacks the debug information"

    # .gnu_debuglink: the file's base name, NUL, padding to four bytes, then its CRC-32 (LE).
    offset, size = after[".gnu_debuglink"]
    with open(module, "rb") as f:
        f.seek(offset)
        link = f.read(size)
    name = link.split(b"\0", 1)[0].decode()
    (crc,) = struct.unpack("<I", link[-4:])
    with open(debug, "rb") as f:
        actual = zlib.crc32(f.read()) & 0xFFFFFFFF
    assert name == "Orvek.so.debug", name
    assert crc == actual, f"debuglink CRC {crc:08x}, debug file {actual:08x}"

    assert moduleinfo(host, copy) == moduleinfo(host, bundle), "the stripped module describes itself differently"
    print(f"module {os.path.getsize(module)} bytes, debug file {os.path.getsize(debug)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
