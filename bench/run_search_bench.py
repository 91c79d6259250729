#!/usr/bin/python3
"""Advanced search benchmark: 100 workbooks of 10,000 rows x 10 columns with a keyword in about
1 % of the cells, searched by our engine (in-process timer, best of three; and once through
tabulyx-cli as a user runs it) and by openpyxl in read-only mode doing the same search, side by
side in one run: "包含" over values, the regular-expression mode, and a keyword that occurs
nowhere (the time per workbook when nothing matches).

Usage: bench/run_search_bench.py [--build DIR] [--data DIR] [--books N] [--regen] [--skip-openpyxl]
The workload is written by search_workload (libxlsxwriter) into DIR (default BUILD/bench-data/search)
the first time and reused afterwards."""

import argparse
import glob
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
PY = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def timed(argv):
    started = time.monotonic()
    done = subprocess.run(argv, capture_output=True, text=True)
    wall = time.monotonic() - started
    if done.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(argv[:3]), done.stderr))
    return wall, done.stdout


def field(text, key):
    m = re.search(r"\b%s=([0-9.]+)" % re.escape(key), text)
    return float(m.group(1)) if m else None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(REPO, "build"))
    ap.add_argument("--data")
    ap.add_argument("--books", type=int, default=100)
    ap.add_argument("--regen", action="store_true")
    ap.add_argument("--skip-openpyxl", action="store_true")
    args = ap.parse_args()
    bindir = os.path.join(args.build, "bin")
    data = args.data or os.path.join(args.build, "bench-data", "search")
    os.makedirs(data, exist_ok=True)
    if args.regen or len(glob.glob(os.path.join(data, "book*.xlsx"))) != args.books:
        for old in glob.glob(os.path.join(data, "book*.xlsx")):
            os.remove(old)
        print(timed([os.path.join(bindir, "search_workload"), data, str(args.books)])[1].strip())
    files = sorted(glob.glob(os.path.join(data, "book*.xlsx")))
    print("workload: %d workbooks, %.1f MB, %d CPUs" % (len(files), sum(map(os.path.getsize, files)) / 1e6,
                                                        os.cpu_count()))
    cases = [("包含 KW7391", "contains", "KW7391", "KW7391"),
             ("正则 KW\\d{4}", "regex", r"KW\d{4}", r"KW\d{4}"),
             ("包含, no match", "contains", "ZQXNOPE", "ZQXNOPE")]
    print("%-18s %10s %8s %12s %10s %8s %8s" % ("search", "ours s", "hits", "ms/book", "openpyxl s", "hits", "ratio"))
    for label, mode, ours_kw, peer_kw in cases:
        _, out = timed([os.path.join(bindir, "search_bench"), data, ours_kw, mode])
        ours, hits, per_book = field(out, "search"), field(out, "hits"), field(out, "per_book_ms")
        if ours is None:
            ours = float(out.split()[1])
        peer = peer_hits = None
        if not args.skip_openpyxl:
            peer, pout = timed([PY, os.path.join(HERE, "search_peer.py"), mode, peer_kw] + files)
            peer_hits = field(pout, "hits")
        print("%-18s %10.3f %8d %12.2f %10s %8s %8s" % (
            label, ours, hits, per_book, "-" if peer is None else "%.2f" % peer,
            "-" if peer_hits is None else "%d" % peer_hits, "-" if peer is None else "%.1fx" % (peer / ours)))
    cli = os.path.join(bindir, "tabulyx-cli")
    wall, _ = timed([cli, "search", "--keyword", "KW7391", "--max-results", "0"] + files)
    print("tabulyx-cli search (whole process, hits printed): %.3f s" % wall)


if __name__ == "__main__":
    main()
