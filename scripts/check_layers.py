#!/usr/bin/env python3
"""Fails when a file under src/ includes a folder that its layer may not depend on.

Layers, lowest first; each may include itself and the layers it lists. bridge and servers are
siblings and neither includes the other. Only app names a backend (ble/sim, ble/bluez, *_x11,
*_gtk), webview excepted for its own GTK files.
Run: python3 scripts/check_layers.py [source root]
"""
import os
import re
import sys

ALLOWED = {
    "util": set(),
    "log": {"util"},
    "runtime": {"util", "log"},
    "ble": {"util", "log", "runtime"},
    "config": {"util", "log", "runtime", "ble"},
    "state": {"util", "log", "runtime", "ble", "config"},
    "bridge": {"util", "log", "runtime", "ble", "config", "state"},
    "servers": {"util", "log", "runtime", "ble", "config", "state"},
    "commands": {"util", "log", "runtime", "ble", "config", "state", "bridge", "servers"},
    "webview": {"util", "log"},
    "app": {"util", "log", "runtime", "ble", "config", "state", "bridge", "servers", "commands", "webview"},
}
BACKENDS = (re.compile(r"^ble/(sim|bluez)/"), re.compile(r"_(x11|gtk)\.(hpp|cpp)$"))
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(relative):
    first = relative.split("/", 1)[0]
    return first if first in ALLOWED else None


def backend_of(relative):
    """The backend a path belongs to, or None."""
    match = BACKENDS[0].match(relative)
    if match:
        return "ble/" + match.group(1)
    return "x11/gtk" if BACKENDS[1].search(relative) else None


def violations(root):
    found = []
    for folder, _, names in os.walk(root):
        for name in sorted(names):
            if not name.endswith((".hpp", ".cpp")):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            source = layer_of(relative)
            if source is None:
                continue
            with open(path, encoding="utf-8") as text:
                includes = INCLUDE.findall(text.read())
            for included in includes:
                target = layer_of(included)
                if target is None or target == source:
                    continue
                if target not in ALLOWED[source]:
                    found.append(f"{relative}: {source} may not include {included}")
            own_backend = backend_of(relative)
            for included in includes:
                backend = backend_of(included)
                if backend and backend != own_backend and source != "app":
                    found.append(f"{relative}: only app may name a backend ({included})")
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    found = violations(root)
    for line in found:
        print(line)
    print(f"layer check: {len(found)} violation(s)")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
