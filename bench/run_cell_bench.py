#!/usr/bin/env python3
"""Cell operations benchmark, side by side with openpyxl in one run, over N workbooks of ROWS x 10
(cell_workload, written by libxlsxwriter):

  clean: every text cell trimmed, blanks collapsed, full-width to half-width, text to number
  split: the "Addr" column split at ","
  add:   three named columns inserted before the "Amount" column

Each job starts from fresh copies. openpyxl runs over the first --peer-books workbooks and its time
is scaled to N by the number of workbooks (printed as such). Prints wall time, CPU time (user +
system) and peak memory (/usr/bin/time -v) per job and the ratios; on a shared machine the CPU
ratio is the steadier figure. Our side includes the safe save (fsync per workbook).

Usage: bench/run_cell_bench.py [--build DIR] [--books N] [--rows ROWS] [--peer-books K] [--skip-peers]"""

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


def run_timed(argv):
    started = time.monotonic()
    p = subprocess.run(["/usr/bin/time", "-v"] + argv, capture_output=True, text=True)
    wall = time.monotonic() - started
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", p.stderr)
    cpu = sum(float(x) for x in re.findall(r"(?:User|System) time \(seconds\): ([\d.]+)", p.stderr))
    if p.returncode != 0:
        sys.stderr.write(p.stderr[-2000:])
    return p.returncode == 0, wall, cpu, int(m.group(1)) if m else 0


def copies(src, dst, count=None):
    shutil.rmtree(dst, ignore_errors=True)
    os.makedirs(dst)
    files = sorted(glob.glob(os.path.join(src, "*.xlsx")))[:count]
    for f in files:
        shutil.copy(f, dst)
    return sorted(glob.glob(os.path.join(dst, "*.xlsx")))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(REPO, "build"))
    ap.add_argument("--books", type=int, default=100)
    ap.add_argument("--rows", type=int, default=20000)
    ap.add_argument("--peer-books", type=int, default=10)
    ap.add_argument("--skip-peers", action="store_true")
    ap.add_argument("--jobs", default="clean,split,add", help="comma-separated subset of clean,split,add")
    a = ap.parse_args()
    bindir = os.path.join(a.build, "bin")
    data = os.path.join(a.build, "bench-data", "cell_%d_%d" % (a.books, a.rows))
    if not os.path.isdir(data):
        os.makedirs(data)
        subprocess.run([os.path.join(bindir, "cell_workload"), data, str(a.books), str(a.rows)], check=True)
    cli = os.path.join(bindir, "tabulyx-cli")
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    peers = os.path.join(HERE, "cell_ops_peers.py")
    work = os.path.join(a.build, "bench-data", "cell_work")
    jobs = {
        "clean": ["cell-clean", "--collapse-spaces", "--full-to-half", "--text-to-number"],
        "split": ["cell-split", "--source-header", "Addr"],
        "add": ["cell-add", "--fixed-names", "X;Y;Z", "--anchor-header", "Amount"],
    }
    print("%d workbooks of %d rows x 10 columns" % (a.books, a.rows))
    for job, args in jobs.items():
        if job not in a.jobs.split(","):
            continue
        files = copies(data, work)
        ok, ours, ocpu, mem = run_timed([cli] + args + ["--no-backup"] + files)
        line = "%-6s tabulyx-cli: %7.2f s wall %7.2f s cpu %5d MB" % (job, ours, ocpu, mem // 1024)
        if not ok:
            line += "  (FAILED)"
        if not a.skip_peers:
            files = copies(data, work, a.peer_books)
            pok, peer, pcpu, pmem = run_timed([python, peers, job] + files)
            scale = a.books / len(files)
            line += " | openpyxl (%d books, scaled x%g): %8.1f s wall %8.1f s cpu %5d MB | ratio %.1fx wall, %.1fx cpu" % (
                len(files), scale, peer * scale, pcpu * scale, pmem // 1024,
                peer * scale / ours if ours > 0 else 0, pcpu * scale / ocpu if ocpu > 0 else 0)
            if not pok:
                line += "  (peer FAILED)"
        print(line, flush=True)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
