#!/usr/bin/env python3
"""Every batch operation with --jobs 1 and --jobs 2 over the same workload (fresh copies for each
run), the speed-up of the second, and the openpyxl peer where one exists, all in one run; then
dump --json beside the plain dump.

Workloads (libxlsxwriter, generated into BUILD/bench-data the first time):
  cell_workload N x ROWS x 10     cell clean / split / add / merge, sheet add, sheet split (blocks),
                                  sheet merge, book merge, search
  book_workload N x 4 sheets x R  book split

Run it under `nice -n 19` on a shared machine. Wall times; CPU time (user + system) beside them.

usage: bench/run_jobs_bench.py [--build DIR] [--books N] [--rows ROWS] [--peer-books K] [--skip-peers]
                               [--only NAME,...]
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)


def run_timed(argv, stdout=subprocess.DEVNULL):
    started = time.monotonic()
    p = subprocess.run(["/usr/bin/time", "-v"] + argv, stdout=stdout, stderr=subprocess.PIPE, text=True)
    wall = time.monotonic() - started
    cpu = sum(float(x) for x in re.findall(r"(?:User|System) time \(seconds\): ([\d.]+)", p.stderr))
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", p.stderr)
    if p.returncode not in (0, 1):
        sys.stderr.write(p.stderr[-1500:])
    return wall, cpu, int(m.group(1)) // 1024 if m else 0


def copies(src, dst, count=None):
    shutil.rmtree(dst, ignore_errors=True)
    os.makedirs(dst)
    for f in sorted(glob.glob(os.path.join(src, "*.xlsx")))[:count]:
        shutil.copy(f, dst)
    return sorted(glob.glob(os.path.join(dst, "*.xlsx")))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(REPO, "build"))
    ap.add_argument("--books", type=int, default=40)
    ap.add_argument("--rows", type=int, default=10000)
    ap.add_argument("--peer-books", type=int, default=4)
    ap.add_argument("--skip-peers", action="store_true")
    ap.add_argument("--only", default="")
    a = ap.parse_args()
    bindir = os.path.join(a.build, "bin")
    cli = os.path.join(bindir, "tabulyx-cli")
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    cells = os.path.join(a.build, "bench-data", "cell_%d_%d" % (a.books, a.rows))
    if not os.path.isdir(cells):
        os.makedirs(cells)
        subprocess.run([os.path.join(bindir, "cell_workload"), cells, str(a.books), str(a.rows)], check=True)
    books = os.path.join(a.build, "bench-data", "jobs_books_%d_%d" % (a.books, a.rows))
    if not os.path.isdir(books):
        os.makedirs(books)
        subprocess.run([os.path.join(bindir, "book_workload"), "books", books, str(a.books), "4", str(a.rows // 4)],
                       check=True)
    work = os.path.join(a.build, "bench-data", "jobs_work")
    out = os.path.join(work, "out")
    cellpeer = [python, os.path.join(HERE, "cell_ops_peers.py")]
    bookpeer = [python, os.path.join(HERE, "openpyxl_book_ops.py")]
    # (name, workload, arguments before the files, peer command before the files or None)
    runs = [
        ("cell-clean", cells, ["cell-clean", "--collapse-spaces", "--full-to-half", "--text-to-number", "--no-backup"],
         cellpeer + ["clean"]),
        ("cell-split", cells, ["cell-split", "--source-header", "Addr", "--no-backup"], cellpeer + ["split"]),
        ("cell-add", cells, ["cell-add", "--fixed-names", "X;Y;Z", "--anchor-header", "Amount", "--no-backup"],
         cellpeer + ["add"]),
        ("cell-merge", cells, ["cell-merge", "--target-headers", "City", "--no-backup"], None),
        ("sheet-add", cells, ["sheet-add", "--count", "10", "--no-backup"], None),
        ("sheet-split", cells, ["sheet-split", "--chunk-rows", "2000", "--out-dir", out], None),
        ("book-split", books, ["book-split", "--out-dir-mode", "1", "--out-dir", out, "--no-per-source-sub-dir"],
         bookpeer + ["split", out]),
        ("sheet-merge", cells, ["sheet-merge"], None),
        ("book-merge", cells, ["book-merge", "--target-file", os.path.join(out, "merged.xlsx")], None),
        ("search", cells, ["search", "--keyword", "Road"], None),
    ]
    only = [x for x in a.only.split(",") if x]
    print("%d workbooks of %d rows x 10 (book split: 4 sheets of %d rows); load average %s" %
          (a.books, a.rows, a.rows // 4, open("/proc/loadavg").read().split()[:3]))
    print("%-12s %16s %16s %8s | %s" % ("operation", "--jobs 1", "--jobs 2", "speed-up", "openpyxl (scaled)"))
    for name, data, args, peer in runs:
        if only and name not in only:
            continue
        times = []
        for jobs in (1, 2):
            files = copies(data, work)
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            times.append(run_timed([cli, "--jobs", str(jobs)] + args + files))
        line = "%-12s %7.2f s %4d MB %7.2f s %4d MB %7.2fx" % (
            name, times[0][0], times[0][2], times[1][0], times[1][2], times[0][0] / times[1][0] if times[1][0] else 0)
        if peer and not a.skip_peers:
            files = copies(data, work, a.peer_books)
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            wall, cpu, mem = run_timed(peer + files)
            scaled = wall * a.books / len(files)
            line += " | %8.1f s -> %.1fx of openpyxl on two workers" % (scaled, scaled / times[1][0] if times[1][0] else 0)
        print(line, flush=True)
    if not only or "dump" in only:
        big = sorted(glob.glob(os.path.join(cells, "*.xlsx")))[0]
        plain = run_timed([cli, "dump", big])
        json = run_timed([cli, "dump", "--json", big])
        print("dump %s: plain %.2f s, --json %.2f s (%.2fx)" % (os.path.basename(big), plain[0], json[0],
                                                               json[0] / plain[0] if plain[0] else 0))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
