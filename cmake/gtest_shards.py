#!/usr/bin/env python3
"""Splits the test suites of one GoogleTest binary into a few CTest entries.

Usage: gtest_shards.py ENVIRONMENT_FILE OUTPUT [LAUNCHER ...] EXECUTABLE

Runs EXECUTABLE --gtest_list_tests (through LAUNCHER when given) with the test environment
(ENVIRONMENT_FILE holds one NAME=VALUE a line), groups its suites into parts of about equal test counts, and writes OUTPUT
with one part a line: "<number of tests> <gtest filter>". A suite stays whole in one part, so a
suite's shared set-up runs once, as it does when the binary runs whole. Every suite the binary
lists is in exactly one part. Standard library only.
"""

import math
import os
import subprocess
import sys

TESTS_PER_PART = 12
MAX_PARTS = 8


def list_suites(command, env):
    """[(suite, number of tests)] in the binary's order."""
    run = subprocess.run(command + ["--gtest_list_tests"], env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, timeout=300, check=False)
    if run.returncode != 0:
        sys.stderr.write(run.stderr.decode("utf-8", "replace"))
        raise SystemExit(f"{' '.join(command)} --gtest_list_tests failed with status {run.returncode}")
    suites = []
    for raw in run.stdout.decode("utf-8", "replace").splitlines():
        line = raw.split("#", 1)[0].rstrip()
        if not line:
            continue
        if not line.startswith(" "):
            if not line.endswith("."):
                continue  # anything else the binary printed
            suites.append([line[:-1], 0])
        elif suites:
            suites[-1][1] += 1
    return [(name, count) for name, count in suites if count > 0]


def split(suites):
    """The suites in parts: largest suite first into the part with the fewest tests."""
    total = sum(count for _, count in suites)
    parts_wanted = min(len(suites), MAX_PARTS, max(1, math.ceil(total / TESTS_PER_PART)))
    parts = [[0, []] for _ in range(parts_wanted)]
    order = sorted(range(len(suites)), key=lambda i: (-suites[i][1], i))
    for i in order:
        part = min(parts, key=lambda p: p[0])
        part[0] += suites[i][1]
        part[1].append(i)
    result = []
    for count, members in parts:
        if members:
            names = [suites[i][0] for i in sorted(members)]
            result.append((count, ":".join(name + ".*" for name in names)))
    return result


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    env_file, output = argv[1:3]
    command = argv[3:]
    env = dict(os.environ)
    with open(env_file, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if "=" in line:
                name, value = line.split("=", 1)
                env[name] = value
    parts = split(list_suites(command, env))
    text = "".join(f"{count} {flt}\n" for count, flt in parts)
    tmp = output + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
