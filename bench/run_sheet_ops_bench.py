#!/usr/bin/env python3
"""Sheet split and sheet add benchmark, side by side with openpyxl in one run.

  split by group:  the 300,000 x 20 workload sheet (sheet_workload big) split by column T, which
                   holds 200 distinct texts, formats kept -> 200 workbooks
  split by blocks: the same sheet in blocks of 10,000 rows -> 30 workbooks
  add:             10 new sheets in each of the 300 small workbooks (sheet_workload small)

openpyxl is slow on the big sheet, so by default it splits only the first --peer-rows data rows
and its time is scaled to the whole sheet by rows (printed as such). Prints wall time and peak
memory per task (/usr/bin/time -v) and the ratios.

Usage: bench/run_sheet_ops_bench.py [--build DIR] [--data DIR] [--peer-rows N] [--skip-peers]"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
BIG_ROWS = 300000


def run_timed(argv):
    started = time.monotonic()
    p = subprocess.run(["/usr/bin/time", "-v"] + argv, capture_output=True, text=True)
    wall = time.monotonic() - started
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", p.stderr)
    if p.returncode != 0:
        sys.stderr.write(p.stderr[-2000:])
    return p.returncode == 0, wall, int(m.group(1)) if m else 0


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(REPO, "build"))
    ap.add_argument("--data", default=None)
    ap.add_argument("--peer-rows", type=int, default=20000)
    ap.add_argument("--skip-peers", action="store_true")
    a = ap.parse_args()
    bindir = os.path.join(a.build, "bin")
    data = a.data or os.path.join(a.build, "bench-data")
    os.makedirs(data, exist_ok=True)
    big = os.path.join(data, "big.xlsx")
    small = os.path.join(data, "small")
    if not os.path.exists(big):
        subprocess.run([os.path.join(bindir, "sheet_workload"), "big", big], check=True)
    if not os.path.isdir(small) or not os.listdir(small):
        os.makedirs(small, exist_ok=True)
        subprocess.run([os.path.join(bindir, "sheet_workload"), "small", small], check=True)
    cli = os.path.join(bindir, "tabulyx-cli")
    # Debian's python3 carries openpyxl (a python3 of its own earlier on PATH may not).
    peer = ["/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable,
            os.path.join(HERE, "sheet_ops_peers.py")]
    work = os.path.join(data, "sheet-ops")
    rows = []

    out = fresh(os.path.join(work, "group"))
    ok, wall, rss = run_timed([cli, "sheet-split", "--split-mode", "1", "--group-col", "19", "--out-dir", out, big])
    rows.append(("split by group (200 files)", ok, wall, rss, BIG_ROWS))
    out = fresh(os.path.join(work, "blocks"))
    ok, wall, rss = run_timed([cli, "sheet-split", "--chunk-rows", "10000", "--out-dir", out, big])
    rows.append(("split in blocks of 10,000", ok, wall, rss, BIG_ROWS))
    addset = os.path.join(work, "add")
    shutil.rmtree(addset, ignore_errors=True)
    shutil.copytree(small, addset)
    files = sorted(os.path.join(addset, f) for f in os.listdir(addset) if f.endswith(".xlsx"))
    ok, wall, rss = run_timed([cli, "sheet-add", "--count", "10", "--prefix", "新表", "--no-backup"] + files)
    rows.append(("add 10 sheets x %d workbooks" % len(files), ok, wall, rss, 0))

    peers = []
    if not a.skip_peers:
        out = fresh(os.path.join(work, "peer-group"))
        ok, wall, rss = run_timed(peer + ["group", big, out, "19", "--rows", str(a.peer_rows)])
        peers.append((ok, wall * BIG_ROWS / a.peer_rows, rss))
        out = fresh(os.path.join(work, "peer-blocks"))
        ok, wall, rss = run_timed(peer + ["blocks", big, out, "10000", "--rows", str(a.peer_rows)])
        peers.append((ok, wall * BIG_ROWS / a.peer_rows, rss))
        shutil.rmtree(addset, ignore_errors=True)
        shutil.copytree(small, addset)
        ok, wall, rss = run_timed(peer + ["add", addset, "10"])
        peers.append((ok, wall, rss))

    print("%-32s %10s %10s %14s %8s" % ("task", "tabulyx s", "peak MiB", "openpyxl s", "ratio"))
    for i, (name, ok, wall, rss, _) in enumerate(rows):
        if peers:
            pok, pwall, prss = peers[i]
            print("%-32s %10.2f %10.0f %14.1f %7.1fx%s" % (name, wall, rss / 1024, pwall, pwall / wall,
                  "" if ok and pok else "  (a run failed)"))
        else:
            print("%-32s %10.2f %10.0f" % (name, wall, rss / 1024))
    if peers:
        print("openpyxl split times are scaled from its first %d data rows to %d rows" % (a.peer_rows, BIG_ROWS))


if __name__ == "__main__":
    main()
