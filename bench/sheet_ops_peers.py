#!/usr/bin/env python3
"""openpyxl doing the sheet split and sheet add jobs of the benchmark, for comparison in the same
run (Debian's python3-openpyxl).

  sheet_ops_peers.py group SRC.xlsx OUTDIR COL [--rows N]   one workbook per value of column COL
                                                            (0-based), header on top, formats kept
  sheet_ops_peers.py blocks SRC.xlsx OUTDIR N [--rows M]     blocks of N data rows, formats kept
  sheet_ops_peers.py add DIR COUNT                           COUNT new sheets in every workbook
                                                             of DIR, saved in place
--rows limits the data rows read (to time openpyxl on part of the sheet)."""

import copy
import glob
import os
import sys

import openpyxl


def copy_row(src_row, ws, target_row):
    for c, cell in enumerate(src_row, start=1):
        if cell.value is None and not cell.has_style:
            continue
        t = ws.cell(row=target_row, column=c, value=cell.value)
        if cell.has_style:
            t.font = copy.copy(cell.font)
            t.fill = copy.copy(cell.fill)
            t.border = copy.copy(cell.border)
            t.alignment = copy.copy(cell.alignment)
            t.number_format = cell.number_format


def load_rows(path, limit):
    wb = openpyxl.load_workbook(path)
    ws = wb.worksheets[0]
    rows = list(ws.iter_rows(max_row=(limit + 1) if limit else None))
    return ws.title, rows


def write_piece(path, title, header, rows):
    out = openpyxl.Workbook()
    ws = out.active
    ws.title = title[:31]
    copy_row(header, ws, 1)
    for i, row in enumerate(rows, start=2):
        copy_row(row, ws, i)
    out.save(path)


def main():
    args = sys.argv[1:]
    limit = 0
    if "--rows" in args:
        i = args.index("--rows")
        limit = int(args[i + 1])
        del args[i:i + 2]
    job = args[0]
    if job == "group":
        src, outdir, col = args[1], args[2], int(args[3])
        title, rows = load_rows(src, limit)
        groups = {}
        for row in rows[1:]:
            key = row[col].value
            groups.setdefault("" if key is None else str(key).strip(), []).append(row)
        os.makedirs(outdir, exist_ok=True)
        for n, (key, members) in enumerate(groups.items()):
            write_piece(os.path.join(outdir, "g%04d.xlsx" % n), key or "_blank", rows[0], members)
        print("files=%d" % len(groups))
    elif job == "blocks":
        src, outdir, size = args[1], args[2], int(args[3])
        title, rows = load_rows(src, limit)
        os.makedirs(outdir, exist_ok=True)
        data = rows[1:]
        n = 0
        for start in range(0, len(data), size):
            write_piece(os.path.join(outdir, "b%04d.xlsx" % n), "%s_%03d" % (title, n + 1), rows[0], data[start:start + size])
            n += 1
        print("files=%d" % n)
    elif job == "add":
        folder, count = args[1], int(args[2])
        files = sorted(glob.glob(os.path.join(folder, "*.xlsx")))
        for path in files:
            wb = openpyxl.load_workbook(path)
            for i in range(count):
                wb.create_sheet("新表%d" % (i + 1))
            wb.save(path)
        print("files=%d" % len(files))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
