#!/usr/bin/env python3
"""Reference for the listing benchmark: list a presets folder the plain Python way.

list_presets.py FOLDER [UNIQUE_ID]: reads every *.plist (any case) with plistlib, sorts by name
the way a file browser does, prints the count (or the name of the preset with UNIQUE_ID).
"""
import os
import plistlib
import re
import sys


def natural_key(name):
    parts = re.split(r"(\d+)", name)
    return [(0, int(p), "") if p.isdigit() else (1, 0, p.lower()) for p in parts if p] + [(2, 0, name)]


def main():
    folder = sys.argv[1]
    presets = []
    for entry in os.listdir(folder):
        if not entry.lower().endswith(".plist"):
            continue
        try:
            with open(os.path.join(folder, entry), "rb") as f:
                settings = plistlib.load(f)
        except Exception:
            settings = {}
        presets.append((entry.replace(".plist", ""), settings if isinstance(settings, dict) else {}))
    presets.sort(key=lambda p: natural_key(p[0]))
    if len(sys.argv) > 2:
        for name, settings in presets:
            if settings.get("uniqueID") == sys.argv[2]:
                print(name)
                return
        print("")
        return
    print(len(presets))


if __name__ == "__main__":
    main()
