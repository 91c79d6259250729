#!/usr/bin/python3
"""Excel 97-2003 benchmark: loading 50 small .xls workbooks and one of 60,000 x 20 cells, and
saving the big one, side by side in one run with xlrd loading the same files. The workbooks are
written as .xlsx by openpyxl and converted to .xls by LibreOffice (so that they are not ours).
Prints wall time, peak memory (from /usr/bin/time -v) and the ratios.

Usage: bench/run_xls_bench.py [--build DIR] [--data DIR] [--regen] [--repeat N]
"""

import argparse
import glob
import os
import random
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, HERE)
from run_sheet_bench import run_timed, load_average  # noqa: E402


def make_xlsx(path, rows, cols, seed):
    import openpyxl
    rnd = random.Random(seed)
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet("数据")
    ws.append(["列%d" % c for c in range(cols)])
    for r in range(rows - 1):
        row = []
        for c in range(cols):
            k = c % 4
            if k == 0:
                row.append("文本%d" % rnd.randrange(5000))
            elif k == 1:
                row.append(rnd.randrange(1000000))
            elif k == 2:
                row.append(rnd.random() * 1000)
            else:
                row.append("item-%d" % r)
        ws.append(row)
    wb.save(path)


def generate(data):
    os.makedirs(data, exist_ok=True)
    xlsx = os.path.join(data, "xlsx")
    os.makedirs(xlsx, exist_ok=True)
    for i in range(50):
        make_xlsx(os.path.join(xlsx, "small%02d.xlsx" % i), 200, 10, i)
    make_xlsx(os.path.join(xlsx, "big.xlsx"), 60000, 20, 99)
    out = os.path.join(data, "xls")
    os.makedirs(out, exist_ok=True)
    files = sorted(glob.glob(os.path.join(xlsx, "*.xlsx")))
    subprocess.run(["soffice", "--headless", "--convert-to", "xls:MS Excel 97", "--outdir", out] + files,
                   check=True, capture_output=True, timeout=3600)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(REPO, "build"))
    ap.add_argument("--data", default=None)
    ap.add_argument("--regen", action="store_true")
    ap.add_argument("--repeat", type=int, default=1)
    args = ap.parse_args()
    data = args.data or os.path.join(args.build, "bench-data-xls")
    if args.regen and os.path.isdir(data):
        shutil.rmtree(data)
    if not os.path.isfile(os.path.join(data, "xls", "big.xls")):
        print("generating workload in %s (openpyxl, LibreOffice) ..." % data, flush=True)
        generate(data)
    small = sorted(glob.glob(os.path.join(data, "xls", "small*.xls")))
    big = os.path.join(data, "xls", "big.xls")
    ours = os.path.join(args.build, "bin", "sheet_roundtrip")
    save_dir = os.path.join(data, "saved")
    os.makedirs(save_dir, exist_ok=True)
    print("load average before: %s" % load_average())
    rows = []
    for rep in range(args.repeat):
        for label, files, extra in (("50 small .xls", small, []), ("60,000 x 20 .xls", [big], [])):
            a = run_timed("tabulyx " + label, [ours] + extra + files)
            b = run_timed("xlrd " + label, ["/usr/bin/python3", os.path.join(HERE, "xlrd_load.py")] + files)
            rows.append((label, a, b))
        s = run_timed("tabulyx save 60,000 x 20 .xls", [ours, "--save-dir", save_dir, big])
        rows.append(("save big", s, None))
    for label, a, b in rows:
        cells = a.field("cells") or (b.field("cells") if b else None)
        if b is None:
            print("%-22s tabulyx load+save %.2fs (save_s=%s) peak %.0f MB" %
                  (label, a.wall, a.field("save_s"), a.rss_kb / 1024))
            continue
        la, lb = a.field("load_s"), b.field("load_s")
        print("%-22s tabulyx load %.3fs peak %.0f MB | xlrd load %.3fs peak %.0f MB | %.1fx faster | cells %s"
              " | %.0f bytes/cell (peak)" % (label, la, a.rss_kb / 1024, lb, b.rss_kb / 1024, lb / la if la else 0,
                                              int(cells or 0), a.rss_kb * 1024 / cells if cells else 0))
        if not a.ok or not b.ok:
            print("  failed:", a.stderr[-300:], b.stderr[-300:])
    print("load average after: %s" % load_average())


if __name__ == "__main__":
    main()
