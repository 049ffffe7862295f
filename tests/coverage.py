#!/usr/bin/env python3
"""Which lines and branches of src/ the tests reached, from gcov's data.

usage: tests/coverage.py save NAME BUILD
       tests/coverage.py report SUMMARY...

`save` reads the data that a build made with ESCAPE_SPECIAL_COVERAGE=ON
left after its tests ran, through the gcov of the compiler that built it
(for a cross build the cross compiler's own, such as
aarch64-linux-gnu-gcov-12), prints each file's line and branch coverage
and keeps them in build/coverage-summaries/NAME.json.

`report` prints the same for the SUMMARY files together: a line counts as
reached if any of them reached it, so that each architecture's kernel
counts where it is built.  It lists every line that none of them reached,
and fails if fewer than 98% of the lines were reached or a .cpp file of
src/ was built in none of them.
"""
import glob
import json
import os
import re
import shutil
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
source = os.path.dirname(here)
least = 98.0


def sources():
    """Every source file of src/, relative to the source tree."""
    names = glob.glob(os.path.join(source, "src", "**", "*.*"), recursive=True)
    return sorted(os.path.relpath(n, source) for n in names if n.endswith((".cpp", ".h")))


def relative(path):
    """`path` as gcov names it, relative to the source tree, or None if
    outside src/.  The library is built with -ffile-prefix-map, so its own
    sources are named from the top of the tree."""
    name = os.path.relpath(path, source) if os.path.isabs(path) else os.path.normpath(path)
    return name if name.startswith("src" + os.sep) else None


def gcov_of(build):
    """The gcov that reads what the compiler of `build` wrote: beside it,
    named as it is, as x86_64-linux-gnu-g++-12 and x86_64-linux-gnu-gcov-12."""
    with open(glob.glob(os.path.join(build, "CMakeFiles", "*", "CMakeCXXCompiler.cmake"))[0]) as f:
        compiler = re.search(r'^set\(CMAKE_CXX_COMPILER "(.*)"\)$', f.read(), re.M).group(1)
    real = os.path.realpath(compiler if os.path.isabs(compiler) else shutil.which(compiler))
    m = re.match(r"^(.*)g\+\+(-[0-9]+)?$", os.path.basename(real))
    if m is None:
        sys.exit(f"{compiler} is not g++: only gcc's gcov reads this data")
    return os.path.join(os.path.dirname(real), f"{m.group(1)}gcov{m.group(2) or ''}")


def save(name, build):
    """Reads every data file under `build` and returns per file, per line, the
    line's count and its branches as [taken, total]."""
    gcov = gcov_of(build)
    files = {}
    data = sorted(glob.glob(os.path.join(build, "**", "*.gcda"), recursive=True))
    for gcda in data:
        out = subprocess.run([gcov, "--json-format", "--stdout", "--branch-probabilities", gcda], cwd=source,
                             capture_output=True, text=True, check=True).stdout
        for document in out.splitlines():
            if not document.strip():
                continue
            report = json.loads(document)
            for f in report["files"]:
                rel = relative(f["file"])
                if rel is None:
                    continue
                lines = files.setdefault(rel, {})
                for line in f["lines"]:
                    number = str(line["line_number"])
                    count, taken, total = lines.get(number, [0, 0, 0])
                    branches = [b for b in line["branches"] if not b.get("throw")]
                    lines[number] = [
                        max(count, line["count"]),
                        max(taken, sum(1 for b in branches if b["count"] > 0)),
                        max(total, len(branches)),
                    ]
    summary = {"name": name, "files": files}
    folder = os.path.join(source, "build", "coverage-summaries")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name + ".json"), "w") as out:
        json.dump(summary, out)
    print_table(f"coverage of src/ in {name}", files, branches=True)
    return 0


def percent(part, whole):
    return f"{100.0 * part / whole:6.1f}%" if whole else "      -"


def print_table(title, files, branches):
    print(title)
    header = f"{'file':<34} {'lines':>15}"
    if branches:
        header += f" {'branches':>17}"
    print(header)
    all_lines = all_reached = all_taken = all_branches = 0
    for name in sorted(files):
        lines = files[name]
        reached = sum(1 for c, _, _ in lines.values() if c > 0)
        taken = sum(t for _, t, _ in lines.values())
        total = sum(n for _, _, n in lines.values())
        all_lines += len(lines)
        all_reached += reached
        all_taken += taken
        all_branches += total
        row = f"{name:<34} {reached:>5}/{len(lines):<5}{percent(reached, len(lines))}"
        if branches:
            row += f" {taken:>5}/{total:<5}{percent(taken, total)}"
        print(row)
    row = f"{'all':<34} {all_reached:>5}/{all_lines:<5}{percent(all_reached, all_lines)}"
    if branches:
        row += f" {all_taken:>5}/{all_branches:<5}{percent(all_taken, all_branches)}"
    print(row)
    return all_reached, all_lines


def report(summaries):
    union = {}
    names = []
    for path in summaries:
        with open(path) as f:
            summary = json.load(f)
        names.append(summary["name"])
        for name, lines in summary["files"].items():
            merged = union.setdefault(name, {})
            for number, (count, taken, total) in lines.items():
                old = merged.get(number, [0, 0, 0])
                merged[number] = [max(old[0], count), max(old[1], taken), max(old[2], total)]
    reached, lines = print_table(f"lines of src/ reached in any of: {', '.join(names)}", union,
                                 branches=False)
    print("\nreached in none of them:")
    for name in sorted(union):
        missed = sorted(int(n) for n, (c, _, _) in union[name].items() if c == 0)
        if not missed:
            continue
        with open(os.path.join(source, name)) as f:
            text = f.read().splitlines()
        for n in missed:
            print(f"{name}:{n}: {text[n - 1].strip()}")
    failed = False
    for name in sources():
        if name.endswith(".cpp") and name not in union:
            print(f"{name}: built in none of them")
            failed = True
    if lines == 0 or 100.0 * reached / lines < least:
        print(f"fewer than {least}% of the lines were reached")
        failed = True
    return 1 if failed else 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "save":
        return save(sys.argv[2], sys.argv[3])
    if len(sys.argv) >= 3 and sys.argv[1] == "report":
        return report(sys.argv[2:])
    print(__doc__.split("\n\n")[1], file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
