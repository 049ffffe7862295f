#!/usr/bin/env python3
"""Runs escape_special_bench --MODE KERNEL from two or more builds in turn,
ROUNDS times, the order reversed every other round, and prints for each
row the median of its copy/escape ratio in each build, with the lowest and
highest in brackets.

usage: bench/compare.py lengths|ratios KERNEL ROUNDS BENCH BENCH...

Each BENCH is the path of an escape_special_bench, such as
build/bench/bench/escape_special_bench in a clone at the old commit and in
one at the new.  Build both with -DCMAKE_CXX_FLAGS=-falign-functions=64:
otherwise where the linker puts the short paths moves their rows by up to
a tenth from one build to another, whatever the change.
"""
import re
import statistics
import subprocess
import sys


def main():
    if len(sys.argv) < 6:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    mode, kernel, rounds, benches = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
    ratios = {b: {} for b in benches}
    rows = []
    for r in range(rounds):
        for bench in benches if r % 2 == 0 else reversed(benches):
            out = subprocess.run([bench, "--" + mode, kernel], capture_output=True, text=True,
                                 check=True).stdout
            for line in out.splitlines():
                m = re.match(r"^(\S+)\s+([0-9.]+)\s+[0-9.]+", line)
                if m:
                    if m.group(1) not in rows:
                        rows.append(m.group(1))
                    ratios[bench].setdefault(m.group(1), []).append(float(m.group(2)))
    print(f"{'row':<22}" + "".join(f"{'build ' + str(k + 1):>20}" for k in range(len(benches))))
    for row in rows:
        cells = []
        for bench in benches:
            v = ratios[bench].get(row, [])
            cells.append(f"{statistics.median(v):.2f} ({min(v):.2f}-{max(v):.2f})" if v else "-")
        print(f"{row:<22}" + "".join(f"{c:>20}" for c in cells))
    return 0


if __name__ == "__main__":
    sys.exit(main())
