#!/usr/bin/env python3
"""PDF export benchmark: the workload of pdf_workload.py (20 workbooks of 3 sheets x 200 rows x 8
columns, A4 landscape, one page wide) exported by `tabulyx-cli pdf` and, in the same run, by
LibreOffice (`soffice --headless --convert-to pdf`, one process for all files). Prints wall time,
CPU time, peak memory, pages, pages per second and output size for each, and the ratio of pages
per second. Page counts come from pdfinfo for both. --objects adds charts, a picture and
conditional formats to every sheet (a workload of its own, kept beside the plain one).

Usage: bench/run_pdf_bench.py [--build DIR] [--data DIR] [--books N] [--rows N] [--repeat N]
                              [--no-libreoffice] [--objects]"""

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


def run_timed(argv, timeout=3600):
    """Wall seconds, user+system CPU seconds and peak RSS (kB) of argv under /usr/bin/time -v."""
    started = time.monotonic()
    proc = subprocess.run(["/usr/bin/time", "-v"] + argv, capture_output=True, text=True, timeout=timeout)
    wall = time.monotonic() - started
    def num(pattern):
        m = re.search(pattern, proc.stderr)
        return float(m.group(1)) if m else 0.0
    cpu = num(r"User time \(seconds\): ([0-9.]+)") + num(r"System time \(seconds\): ([0-9.]+)")
    rss = int(num(r"Maximum resident set size \(kbytes\): (\d+)"))
    return proc.returncode, wall, cpu, rss


def pdf_pages(folder):
    total = 0
    for pdf in sorted(glob.glob(os.path.join(folder, "*.pdf"))):
        out = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
        m = re.search(r"Pages:\s+(\d+)", out)
        total += int(m.group(1)) if m else 0
    return total


def folder_size(folder):
    return sum(os.path.getsize(p) for p in glob.glob(os.path.join(folder, "*.pdf")))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(REPO, "build"))
    ap.add_argument("--data", default=None)
    ap.add_argument("--books", type=int, default=20)
    ap.add_argument("--rows", type=int, default=200)
    ap.add_argument("--repeat", type=int, default=1)
    ap.add_argument("--no-libreoffice", action="store_true")
    ap.add_argument("--objects", action="store_true")
    args = ap.parse_args()
    data = args.data or os.path.join(args.build, "bench-data", "pdf-objects" if args.objects else "pdf")
    src = os.path.join(data, "in")
    if not glob.glob(os.path.join(src, "*.xlsx")):
        subprocess.run([sys.executable, os.path.join(HERE, "pdf_workload.py"), src,
                        "--books", str(args.books), "--rows", str(args.rows)] + (["--objects"] if args.objects else []),
                       check=True)
    books = sorted(glob.glob(os.path.join(src, "*.xlsx")))
    cli = os.path.join(args.build, "bin", "tabulyx-cli")
    soffice = shutil.which("soffice")
    with open("/proc/loadavg") as f:
        print("load average before: %s" % " ".join(f.read().split()[:3]))
    rows = []
    for rep in range(args.repeat):
        tasks = [("tabulyx-cli pdf", [cli, "pdf", "--output-dir", "{out}", "--overwrite",
                                      "--paper-orientation", "横向", "--paper-size", "A4"] + books)]
        if soffice and not args.no_libreoffice:
            profile = "file://" + os.path.join(data, "lo-profile")
            tasks.append(("soffice --convert-to pdf", [soffice, "-env:UserInstallation=" + profile, "--headless",
                                                      "--convert-to", "pdf", "--outdir", "{out}"] + books))
        for name, argv in tasks:
            out = os.path.join(data, "out-" + name.split()[0])
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            code, wall, cpu, rss = run_timed([a.replace("{out}", out) for a in argv])
            pages = pdf_pages(out)
            rows.append((name, code, wall, cpu, rss, pages, folder_size(out)))
    print("%-26s %5s %8s %8s %9s %6s %9s %10s" % ("task", "exit", "wall s", "cpu s", "peak MB", "pages",
                                                 "pages/s", "size KB"))
    for name, code, wall, cpu, rss, pages, size in rows:
        print("%-26s %5d %8.2f %8.2f %9.1f %6d %9.1f %10.1f" % (name, code, wall, cpu, rss / 1024.0, pages,
                                                                pages / wall if wall else 0, size / 1024.0))
    ours = [r for r in rows if r[0].startswith("tabulyx")]
    peer = [r for r in rows if r[0].startswith("soffice")]
    if ours and peer:
        best_ours = max(r[5] / r[2] for r in ours)
        best_peer = max(r[5] / r[2] for r in peer)
        cpu_ours = max(r[5] / r[3] for r in ours if r[3])
        cpu_peer = max(r[5] / r[3] for r in peer if r[3])
        print("pages/s ratio (wall): %.1fx   pages per CPU second ratio: %.1fx" % (best_ours / best_peer,
                                                                                  cpu_ours / cpu_peer))


if __name__ == "__main__":
    main()
