#!/usr/bin/env python3
"""The README's one apt-get line for running the bundle names every package the built module needs.

The module's own needed libraries (readelf -d) must each come (dpkg -S) from a package named on
the line; every library the loader then brings in (ldd) from one of those packages or a package
they depend on (their Depends as dpkg holds them), which apt-get installs with them.

Usage: bundle_libraries_test.py <Orvek.so> <README.md>. Exits non-zero on the first failure.
"""
import os
import re
import subprocess
import sys

MODULE, README = sys.argv[1], sys.argv[2]
LINE_START = "sudo apt-get install "


def check(condition, message):
    if not condition:
        print("FAILED: " + message)
        sys.exit(1)


def output(args):
    return subprocess.run(args, capture_output=True, text=True, check=True).stdout


def readme_packages():
    with open(README) as f:
        lines = [line.strip() for line in f if line.strip().startswith(LINE_START)]
    check(len(lines) == 1, "one %r line in the README, found %d" % (LINE_START, len(lines)))
    words = lines[0][len(LINE_START):].split()
    return {w for w in words if not w.startswith("-")}


def owners(paths):
    """path -> the package that installed it (a merged /usr is tried both ways), in one dpkg -S."""
    candidates = {}
    for path in paths:
        real = os.path.realpath(path)
        forms = [path, real]
        for p in (path, real):
            if p.startswith("/usr/lib/"):
                forms.append(p[len("/usr"):])
            elif p.startswith("/lib/"):
                forms.append("/usr" + p)
        candidates[path] = forms
    listed = subprocess.run(["dpkg", "-S"] + sorted({f for forms in candidates.values() for f in forms}),
                            capture_output=True, text=True).stdout
    by_file = {}
    for line in listed.splitlines():
        package, _, file = line.partition(": ")
        by_file[file.strip()] = package.split(",")[0].split(":")[0].strip()
    return {path: next((by_file[f] for f in forms if f in by_file), None)
            for path, forms in candidates.items()}


def loaded_libraries():
    """soname -> resolved path, for every library ldd lists with a path."""
    libraries = {}
    for line in output(["ldd", MODULE]).splitlines():
        match = re.match(r"\s*(\S+) => (/\S+)", line)
        if match:
            libraries[match.group(1)] = match.group(2)
        else:
            match = re.match(r"\s*(/\S+) \(0x", line)  # the loader itself
            if match:
                libraries[os.path.basename(match.group(1))] = match.group(1)
    check("not found" not in output(["ldd", MODULE]), "ldd finds every library")
    return libraries


def dependency_closure(packages):
    """The packages and everything they depend on, as installed here (apt-get brings them along)."""
    depends = {}
    for line in output(["dpkg-query", "-W", "-f=${Package}\t${Pre-Depends}, ${Depends}\n"]).splitlines():
        name, _, wanted = line.partition("\t")
        depends[name] = [alternative.split()[0].split(":")[0]
                         for item in wanted.split(",") if item.strip()
                         for alternative in item.split("|") if alternative.strip()]
    closure, todo = set(), list(packages)
    while todo:
        package = todo.pop()
        if package in closure:
            continue
        closure.add(package)
        todo.extend(depends.get(package, []))
    return closure


def main():
    packages = readme_packages()
    for package in sorted(packages):
        status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package],
                                capture_output=True, text=True).stdout
        check("install ok installed" in status, "%s from the README line is a package here" % package)

    libraries = loaded_libraries()
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]",
                        output(["readelf", "-d", MODULE]))
    check(len(needed) > 0, "readelf lists the module's needed libraries")
    owner = owners(libraries.values())
    for soname in needed:
        check(soname in libraries, "ldd resolves %s" % soname)
        package = owner[libraries[soname]]
        check(package is not None, "a package installed %s" % libraries[soname])
        check(package in packages,
              "%s (from %s) is on the README's apt-get line" % (package, soname))

    closure = dependency_closure(packages)
    for soname, path in sorted(libraries.items()):
        package = owner[path]
        check(package is not None, "a package installed %s" % path)
        check(package in closure,
              "%s (from %s, needed by a needed library) comes with the README's line" %
              (package, soname))
    print("bundle libraries: %d needed directly, %d in all, from the README's %d packages" %
          (len(needed), len(libraries), len(packages)))


main()
