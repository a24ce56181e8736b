#!/usr/bin/env python3
"""Prints the build targets that the tests chosen by the given ctest arguments
run, one per line, so that a run of a few labels builds only what it needs.
Prints nothing when a test's program is not a target of the build (the caller
then builds everything).

    scripts/test-targets.py <build dir> [ctest arguments...]
"""
import json
import os
import subprocess
import sys


def main():
    build_dir = sys.argv[1]
    listing = subprocess.run(
        ["ctest", "--test-dir", build_dir, "-N", "--show-only=json-v1"] + sys.argv[2:],
        check=True, capture_output=True, text=True).stdout
    tests = json.loads(listing).get("tests", [])
    known = set()
    ninja = subprocess.run(["ninja", "-C", build_dir, "-t", "targets", "all"],
                           check=True, capture_output=True, text=True).stdout
    for line in ninja.splitlines():
        name, _, rule = line.rpartition(": ")
        if rule == "phony" and "/" not in name:
            known.add(name)
    build_root = os.path.realpath(build_dir)
    targets = []
    for test in tests:
        programs = [os.path.basename(arg) for arg in test.get("command", [])
                    if os.path.isabs(arg) and
                    os.path.realpath(arg).startswith(build_root + os.sep)]
        found = [p for p in programs if p in known]
        if programs and not found:
            return 0
        for program in found:
            if program not in targets:
                targets.append(program)
    print("\n".join(targets))
    return 0


if __name__ == "__main__":
    sys.exit(main())
