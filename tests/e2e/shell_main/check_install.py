#!/usr/bin/env python3
"""Installs a build into a fresh prefix with `cmake --install` and checks what the desktop needs:
the executable, the menu entry naming it and its icon, and the icon in every hicolor size.
usage: check_install.py CMAKE BUILD_DIR APP_IDENTIFIER EXECUTABLE_NAME"""

import os
import struct
import subprocess
import sys
import tempfile

SIZES = [16, 24, 32, 48, 64, 128, 256, 512]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise SystemExit("%s is not a PNG file" % path)
    return struct.unpack(">II", head[16:24])


def desktop_entry(path):
    entries = {}
    with open(path, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f]
    if not lines or lines[0] != "[Desktop Entry]":
        raise SystemExit("%s does not start with [Desktop Entry]" % path)
    for line in lines[1:]:
        if line and not line.startswith("#"):
            key, _, value = line.partition("=")
            entries[key] = value
    return entries


def main():
    cmake, build, identifier, executable = sys.argv[1:5]
    with tempfile.TemporaryDirectory() as prefix:
        subprocess.run([cmake, "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
        program = os.path.join(prefix, "bin", executable)
        if not os.access(program, os.X_OK):
            raise SystemExit("no executable at %s" % program)
        entry = desktop_entry(os.path.join(prefix, "share", "applications", identifier + ".desktop"))
        expected = {"Type": "Application", "Name": "Lorvane", "Icon": identifier, "Terminal": "false"}
        for key, value in expected.items():
            if entry.get(key) != value:
                raise SystemExit("desktop entry: %s is %r, not %r" % (key, entry.get(key), value))
        if entry.get("Exec", "").split()[0] != executable:
            raise SystemExit("desktop entry: Exec %r does not start the program" % entry.get("Exec"))
        for size in SIZES:
            icon = os.path.join(prefix, "share", "icons", "hicolor", "%dx%d" % (size, size), "apps",
                                identifier + ".png")
            if not os.path.isfile(icon):
                raise SystemExit("no icon at %s" % icon)
            if png_size(icon) != (size, size):
                raise SystemExit("%s is %dx%d" % ((icon,) + png_size(icon)))
    print("installed tree complete")


if __name__ == "__main__":
    main()
