#!/usr/bin/python3
"""Loads .xls files with xlrd (Debian's python3-xlrd) and touches every cell value, as the peer of
sheet_roundtrip in bench/run_xls_bench.py. Prints "files=N cells=C load_s=...".
"""
import sys
import time

import xlrd

started = time.monotonic()
cells = 0
for path in sys.argv[1:]:
    book = xlrd.open_workbook(path, on_demand=False)
    for sheet in book.sheets():
        for r in range(sheet.nrows):
            for v in sheet.row_values(r):
                if v != '':
                    cells += 1
print("files=%d cells=%d load_s=%.3f" % (len(sys.argv) - 1, cells, time.monotonic() - started))
