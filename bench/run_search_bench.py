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
import resource
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
PY = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def cpu_children():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def timed(argv):
    """Wall time, output and CPU time (user + system) of the finished child."""
    started, cpu = time.monotonic(), cpu_children()
    done = subprocess.run(argv, capture_output=True, text=True)
    wall = time.monotonic() - started
    if done.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(argv[:3]), done.stderr))
    timed.cpu = cpu_children() - cpu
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
    # Wall times are the best of three runs for ours (one run of the peer); CPU is user + system
    # time per run, the steadier figure on a machine shared with other work.
    print("%-18s %9s %9s %8s %9s %11s %11s %8s %8s %9s" % (
        "search", "ours s", "ours cpu", "hits", "ms/book", "openpyxl s", "openpyxl cpu", "hits",
        "ratio", "cpu ratio"))
    for label, mode, ours_kw, peer_kw in cases:
        _, out = timed([os.path.join(bindir, "search_bench"), data, ours_kw, mode])
        ours_cpu = timed.cpu / 3
        ours, hits, per_book = float(out.split()[1]), field(out, "hits"), field(out, "per_book_ms")
        peer = peer_hits = peer_cpu = None
        if not args.skip_openpyxl:
            peer, pout = timed([PY, os.path.join(HERE, "search_peer.py"), mode, peer_kw] + files)
            peer_cpu = timed.cpu
            peer_hits = field(pout, "hits")
        dash = lambda v, f: "-" if v is None else f % v
        print("%-18s %9.3f %9.3f %8d %9.2f %11s %11s %8s %8s %9s" % (
            label, ours, ours_cpu, hits, per_book, dash(peer, "%.2f"), dash(peer_cpu, "%.2f"),
            dash(peer_hits, "%d"), dash(None if peer is None else peer / ours, "%.1fx"),
            dash(None if peer is None else peer_cpu / ours_cpu, "%.1fx")))
    cli = os.path.join(bindir, "tabulyx-cli")
    wall, _ = timed([cli, "search", "--keyword", "KW7391", "--max-results", "0"] + files)
    print("tabulyx-cli search (whole process, hits printed): %.3f s" % wall)


if __name__ == "__main__":
    main()
