#!/usr/bin/env python3
"""Every batch operation of tabulyx-cli run with --jobs 1 and with --jobs 2 over copies of one set
of workbooks made here with openpyxl: the JSON lines (plan, log, result), the exit code and every
file left in the folder (names and bytes) must be the same, folder names aside.

usage: jobs_compare.py CLI [-v]      exit 0: all the same; 1: a difference; 77: no openpyxl
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77

# (name, arguments after the subcommand); OUT is a folder beside the sources.
RUNS = [
    ("cell-clean", ["cell-clean", "--text-to-number", "--collapse-spaces"]),
    ("cell-clean/copies", ["cell-clean", "--save-mode", "另存为副本"]),
    ("cell-add", ["cell-add", "--anchor-header", "值", "--fixed-names", "新1;新2"]),
    ("cell-merge", ["cell-merge", "--target-headers", "分组"]),
    ("cell-split", ["cell-split", "--source-header", "拆分"]),
    ("sheet-add", ["sheet-add", "--count", "2"]),
    ("sheet-split", ["sheet-split", "--chunk-rows", "7"]),
    ("book-split", ["book-split"]),
    ("book-split/one-folder", ["book-split", "--out-dir-mode", "统一目录", "--out-dir", "OUT",
                               "--file-name-tpl", "{sheet}", "--dup-mode", "覆盖"]),
    ("book-merge", ["book-merge", "--target-file", "OUT/merged.xlsx"]),
    ("sheet-merge", ["sheet-merge"]),
]


def make_books(folder, count):
    import openpyxl
    for b in range(count):
        wb = openpyxl.Workbook()
        for s in range(2 + b % 2):
            ws = wb.active if s == 0 else wb.create_sheet("表%d" % (s + 1))
            if s == 0:
                ws.title = "数据"
            ws.append(["名称", "值", "拆分", "分组"])
            for r in range(1, 15 + 60 * ((b * 7) % 5)):
                ws.append(["  书%d 行%d\t " % (b, r), "1,%03d" % (r % 1000), "a%d,b,c%d" % (r % 3, b),
                           "组%d" % (r // 4)])
        wb.save(os.path.join(folder, "book%02d.xlsx" % b))
    with open(os.path.join(folder, "broken.xlsx"), "wb") as f:
        f.write(b"PK\x03\x04 not a package")


def snapshot(folder):
    files = {}
    for root, _, names in os.walk(folder):
        for n in names:
            p = os.path.join(root, n)
            with open(p, "rb") as f:
                files[os.path.relpath(p, folder)] = f.read()
    return files


def run(cli, source, folder, args, jobs):
    shutil.copytree(source, folder)
    os.makedirs(os.path.join(folder, "OUT"), exist_ok=True)
    books = sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".xlsx"))
    args = [a.replace("OUT", os.path.join(folder, "OUT")) if a.startswith("OUT") else a for a in args]
    p = subprocess.run([cli, "--jobs", str(jobs)] + args + ["--json"] + books, capture_output=True, timeout=600,
                       env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    text = (p.stdout + b"\n--stderr--\n" + p.stderr).decode("utf-8").replace(folder, "<D>")
    # The run's journal id is its start time: the one field two runs cannot share.
    text = re.sub(r',"run":"[^"]*"', "", text)
    return p.returncode, text, snapshot(folder)


def main():
    cli = sys.argv[1]
    verbose = "-v" in sys.argv
    try:
        import openpyxl  # noqa: F401
    except ImportError:
        print("SKIP: python3 without openpyxl")
        return SKIP
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "source")
        os.makedirs(source)
        make_books(source, 9)
        for k, (name, args) in enumerate(RUNS):
            one = run(cli, source, os.path.join(tmp, "one%d" % k), args, 1)
            two = run(cli, source, os.path.join(tmp, "two%d" % k), args, 2)
            problems = []
            if one[0] != two[0]:
                problems.append("exit %d vs %d" % (one[0], two[0]))
            if one[1] != two[1]:
                a, b = one[1].splitlines(), two[1].splitlines()
                first = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
                problems.append("output differs at line %d:\n  1: %s\n  2: %s" %
                                (first + 1, a[first] if first < len(a) else "<end>", b[first] if first < len(b) else "<end>"))
            if set(one[2]) != set(two[2]):
                problems.append("files differ: %s" % sorted(set(one[2]) ^ set(two[2])))
            else:
                changed = [n for n in one[2] if one[2][n] != two[2][n]]
                if changed:
                    problems.append("contents differ: %s" % changed)
            if '"type":"result"' not in one[1]:
                problems.append("no result line:\n" + one[1][-2000:])
            status = "FAIL" if problems else "ok"
            print("%-24s %s (exit %d, %d files)" % (name, status, one[0], len(one[2])))
            if verbose:
                print(one[1][-3000:])
            for p in problems:
                print("  " + p)
            failures += bool(problems)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
