#!/usr/bin/env python3
"""Fails when an include under src/ points against the layer order.

- Layers: a folder may include itself and the layers below it. LAYERS names, for each folder, the
  layers right below it; everything below those is below it too.
- Sub-folders: inside a layer, a sub-folder may include the layer's own files and the sub-folders
  that SUBFOLDERS lists below it; the layer's own files include none of its sub-folders. A folder
  named `detail` belongs to the folder that holds it.
- Backends: only app names a backend (BACKEND_FOLDERS, BACKEND_SUFFIXES); a backend's own files
  include each other.
- An include counts whether written "x" or <x>, and a path relative to the including file counts
  as the file it lands on.
- With --platform-sources (the sources CMake builds into tandrel_platform, one a line), those
  under the root must be exactly the platform backends named here.

Run: python3 scripts/check_layers.py [source root] [--platform-sources FILE]
"""
import argparse
import os
import re
import sys

LAYERS = {
    "util": (),
    "log": ("util",),
    "runtime": ("log",),
    "config": ("log",),
    "ble": ("runtime",),
    "state": ("ble", "config"),
    "bridge": ("state",),
    "servers": ("state",),
    # commands reaches the servers only through the starters app hands it.
    "commands": ("bridge",),
    "webview": ("log",),
    "app": ("commands", "servers", "webview"),
    "main": ("app",),  # src/main.cpp
}
SUBFOLDERS = {
    "ble": {"protocol": (), "devices": ("protocol",), "sim": ("protocol",), "bluez": ()},
    "servers": {"gatt": (), "mdns": (), "mywhoosh": (), "dircon": ("gatt", "mdns")},
}
# Folder backends, and whether CMake builds them into tandrel_platform rather than tandrel_core.
BACKEND_FOLDERS = {"webview": True, "ble/bluez": True, "ble/sim": False}
# File backends (`*_x11.cpp` and its header ...), all of them platform.
BACKEND_SUFFIXES = ("x11", "gtk", "bluez")

# Temporary edges against the order, each (file, include), while code that sits on the wrong side
# waits to move; an entry whose include is gone fails the check. None at present.
KNOWN_EXCEPTIONS = set()

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def below(table, name):
    """Everything `table` puts below `name`, directly or not."""
    found, pending = set(), list(table.get(name, ()))
    while pending:
        lower = pending.pop()
        if lower not in found:
            found.add(lower)
            pending.extend(table.get(lower, ()))
    return found


def layer_of(relative):
    return relative.split("/", 1)[0] if "/" in relative else "main"


def subfolder_of(relative):
    parts = relative.split("/")
    return parts[1] if len(parts) > 2 and parts[1] != "detail" else None


def backend_of(relative):
    """(name, built into tandrel_platform) of the backend a path belongs to, or None."""
    for folder, platform in BACKEND_FOLDERS.items():
        if relative.startswith(folder + "/"):
            return folder, platform
    stem = os.path.splitext(os.path.basename(relative))[0]
    for suffix in BACKEND_SUFFIXES:
        if stem.endswith("_" + suffix):
            return "*_" + suffix, True
    return None


def project_includes(root, relative, text):
    """The project headers `text` includes, as paths below `root`."""
    for quote, path in INCLUDE.findall(text):
        landed = None
        if quote == '"':
            beside = os.path.normpath(os.path.join(os.path.dirname(relative), path))
            if os.path.isfile(os.path.join(root, beside)):
                landed = beside
        landed = (landed or os.path.normpath(path)).replace(os.sep, "/")
        if "/" in landed and layer_of(landed) in LAYERS:
            yield landed


def rule_broken(relative, included):
    """What the include of `included` by `relative` breaks, or None."""
    source, target = layer_of(relative), layer_of(included)
    if source not in LAYERS:
        return f"{source} is not a layer (LAYERS)"
    if target != source and target not in below(LAYERS, source):
        return f"{source} may not include {included}"
    own, other = subfolder_of(relative), subfolder_of(included)
    if target == source and other not in (None, own):
        if own is None:
            return f"the files of {source}/ may not include its sub-folder {source}/{other}"
        if other not in below(SUBFOLDERS.get(source, {}), own):
            return f"{source}/{own} may not include {source}/{other} ({included})"
    backend = backend_of(included)
    if backend and source != "app" and backend != backend_of(relative):
        return f"only app may name a backend ({included})"
    return None


def source_files(root):
    for folder, _, names in os.walk(root):
        for name in sorted(names):
            if name.endswith((".hpp", ".cpp")):
                yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def violations(root, exceptions=frozenset(KNOWN_EXCEPTIONS)):
    """The broken rules as lines, and the notes on the exceptions that were needed."""
    found, notes, used = [], [], set()
    for relative in source_files(root):
        with open(os.path.join(root, relative), encoding="utf-8") as text:
            includes = list(project_includes(root, relative, text.read()))
        for included in includes:
            broken = rule_broken(relative, included)
            if broken and (relative, included) in exceptions:
                used.add((relative, included))
                notes.append(f"{relative}: {broken} (known exception, temporary)")
            elif broken:
                found.append(f"{relative}: {broken}")
    for relative, included in sorted(exceptions - used):
        found.append(f"{relative}: the exception for {included} is no longer needed: remove it")
    return found, notes


def platform_mismatches(root, listed):
    """The sources CMake builds into tandrel_platform (`listed`) against the platform backends."""
    real_root = os.path.realpath(root)
    cmake = set()
    for path in listed:
        relative = os.path.relpath(os.path.realpath(path), real_root)
        if not relative.startswith(".."):
            cmake.add(relative.replace(os.sep, "/"))
    found = []
    for relative in source_files(root):
        backend = backend_of(relative)
        ours = bool(backend and backend[1])
        if relative in cmake and not ours:
            found.append(f"{relative}: CMake builds it into tandrel_platform; name its kind in BACKEND_FOLDERS or "
                         "BACKEND_SUFFIXES")
        elif ours and relative.endswith(".cpp") and relative not in cmake:
            found.append(f"{relative}: a platform backend, but CMake builds it into tandrel_core")
    return found


def main(argv):
    parser = argparse.ArgumentParser(description="Checks that includes under src/ follow the layer order.")
    parser.add_argument("root", nargs="?", default=os.path.join(os.path.dirname(__file__), "..", "src"))
    parser.add_argument("--platform-sources", help="file listing the sources of tandrel_platform, one a line")
    options = parser.parse_args(argv)
    found, notes = violations(options.root)
    if options.platform_sources:
        with open(options.platform_sources, encoding="utf-8") as listing:
            found += platform_mismatches(options.root, [line.strip() for line in listing if line.strip()])
    for line in notes + found:
        print(line)
    print(f"layer check: {len(found)} violation(s)")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
