#!/usr/bin/env python3
"""Each layer compiles against the headers of the layers it names, and no others; the framework
names no product.

Usage: layer_views_test.py BUILD_DIR SOURCE_DIR

Takes the compile command CMake wrote for one source file of a layer, swaps that file for a probe
that includes one header, and compiles the probe (syntax only). A header of a layer the layer does
not name must not be found; one it names must compile, so that a refusal is the view's doing and not
a broken command line.
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

# (layer folder, header, whether the layer may include it)
CASES = [
    ("ui/editor/", "model/blob/Blob.h", True),
    ("ui/editor/", "plugin/EditorSeam.h", True),
    ("ui/editor/", "engine/BandSynth.h", False),
    ("ui/editor/", "engine/voice/Voice.h", False),
    ("ui/editor/", "effects/FxSlot.h", False),
    ("engine/", "model/blob/Blob.h", True),
    ("engine/", "framework/IParam.h", False),
    ("engine/", "plugin/Tambrel.h", False),
    ("engine/", "ui/toolkit/Widget.h", False),
    ("effects/", "core/Param.h", True),
    ("effects/", "engine/BandSynth.h", False),
    ("model/", "core/Bytes.h", True),
    ("model/", "engine/BandSynth.h", False),
    ("core/", "model/blob/Blob.h", False),
    ("framework/igraphics/", "core/Param.h", False),
    ("framework/igraphics/", "framework/IParam.h", True),
    ("ui/toolkit/", "plugin/Tambrel.h", False),
]


def compile_command(commands, source_dir, folder):
    for entry in commands:
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        rel = os.path.relpath(path, source_dir)
        if rel.startswith(folder) and rel.endswith(".cpp") and "/tests/" not in "/" + rel:
            tokens = entry.get("arguments") or shlex.split(entry["command"])
            return entry["directory"], tokens, entry["file"]
    return None


def probe(directory, tokens, original, header):
    with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as f:
        f.write(f'#include "{header}"\n')
        name = f.name
    try:
        args = []
        skip = False
        for token in tokens:
            if skip:
                skip = False
                continue
            if token in ("-o", "-MF", "-MT", "-MQ"):
                skip = True
                continue
            if token in ("-c", "-MD", "-MMD") or token == original:
                continue
            args.append(token)
        # ccache and other launchers stay in front; the probe only parses.
        args += ["-fsyntax-only", name]
        result = subprocess.run(args, cwd=directory, capture_output=True, text=True)
        return result.returncode == 0, result.stderr
    finally:
        os.unlink(name)


# The framework serves any plug-in: the product reaches it through registrations, so none of its
# names (classes, the product, its vendor) appear there.
PRODUCT_NAMES = re.compile(r"Tambrel|TambrelGUI|BandSynth|SpectraBlob|Orvek|Quillmoor", re.IGNORECASE)


def product_names_in_framework(source_dir):
    found = []
    for root, _, files in os.walk(os.path.join(source_dir, "framework")):
        for name in files:
            path = os.path.join(root, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    if PRODUCT_NAMES.search(line):
                        found.append(f"{os.path.relpath(path, source_dir)}:{number}: {line.strip()}")
    return found


def main():
    build_dir, source_dir = sys.argv[1:3]
    source_dir = os.path.realpath(source_dir)
    with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as f:
        commands = json.load(f)
    faults = []
    for folder, header, allowed in CASES:
        if not os.path.exists(os.path.join(source_dir, header)):
            faults.append(f"{header} is not in the tree: the case proves nothing")
            continue
        found = compile_command(commands, source_dir, folder)
        if found is None:
            faults.append(f"{folder}: no compile command")
            continue
        ok, err = probe(*found, header)
        if allowed and not ok:
            faults.append(f"{folder} cannot include {header}:\n{err[-2000:]}")
        elif not allowed and ok:
            faults.append(f"{folder} may include {header}, a layer it does not name")
        elif not allowed and "No such file" not in err and "not found" not in err:
            faults.append(f"{folder} including {header} failed for another reason:\n{err[-2000:]}")
        print(f"{'allowed' if ok else 'refused'}: {folder} -> {header}")
    for line in product_names_in_framework(source_dir):
        faults.append(f"the framework names the product: {line}")
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
