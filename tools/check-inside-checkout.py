#!/usr/bin/env python3
"""Fails when a tracked file refers to a path outside the checkout.

A clone must build and test on its own, so nothing may read a sibling folder of the checkout
(such as ../shared) or climb above the checkout's top from a source or build file. Reported as
"file:line: text", one line each, and the exit status is 1 when anything was found.
"""
import os
import re
import subprocess
import sys

TOP = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))
SELF = os.path.relpath(os.path.realpath(__file__), TOP)

# Any mention of the sibling folder the project was first developed beside.
ALWAYS = [re.compile(r"\.\./shared\b")]
# Paths resolved against the folder they are relative to: CMake's source-directory variables,
# quoted includes, and the shell scripts' "$here"/"$root" idiom.
ANCHORED = [
    (re.compile(r"\$\{(?:CMAKE_SOURCE_DIR|PROJECT_SOURCE_DIR)\}((?:/[^\s\")]*)?)"), "top"),
    (re.compile(r"\$\{CMAKE_CURRENT_SOURCE_DIR\}((?:/[^\s\")]*)?)"), "file"),
    (re.compile(r"#\s*include\s+\"((?:\.\./)+[^\"]*)\""), "file-rel"),
    # In the scripts, here is the script's own folder and root the checkout's top.
    (re.compile(r"\$\{?here\}?((?:/[^\s\"')]*)?)"), "file"),
    (re.compile(r"\$\{?root\}?((?:/[^\s\"')]*)?)"), "top"),
]


def tracked_files():
    out = subprocess.run(["git", "-C", TOP, "ls-files", "-z"], check=True,
                         capture_output=True).stdout
    return [p for p in out.decode().split("\0") if p]


def outside(path):
    real = os.path.normpath(path)
    return not (real == TOP or real.startswith(TOP + os.sep))


def main():
    problems = []
    for rel in tracked_files():
        if rel == SELF or rel.startswith("tests/data/"):
            continue
        full = os.path.join(TOP, rel)
        try:
            with open(full, encoding="utf-8") as f:
                lines = f.readlines()
        except (UnicodeDecodeError, IsADirectoryError, FileNotFoundError):
            continue
        folder = os.path.dirname(full)
        for number, line in enumerate(lines, 1):
            hit = any(p.search(line) for p in ALWAYS)
            for pattern, anchor in ANCHORED:
                for m in pattern.finditer(line):
                    tail = m.group(1).lstrip("/")
                    base = TOP if anchor == "top" else folder
                    if outside(os.path.join(base, tail)):
                        hit = True
            if hit:
                problems.append(f"{rel}:{number}: {line.strip()}")
    if problems:
        print("These tracked files refer to paths outside the checkout; a clone must build and "
              "test on its own (copy outside data into tests/data/):", file=sys.stderr)
        for p in problems:
            print("  " + p, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
