#!/usr/bin/env python3
"""The sheet merge job done with openpyxl, as the peer of `tabulyx-cli sheet-merge --save-mode 1`:
per workbook, stack the data rows of all visible sheets under matched header texts (trimmed, case
ignored; one result column per distinct header in order of first appearance, plus the source
sheet's name), skip empty rows, put the new sheet first and save the workbook as NAME_副本.xlsx.

Usage: openpyxl_sheet_merge.py FILE..."""

import os
import sys

import openpyxl


def merge(path):
    wb = openpyxl.load_workbook(path)
    sources = [ws for ws in wb.worksheets if ws.sheet_state == "visible" and ws.max_row >= 1]
    keys, header, maps = {}, [], []
    for ws in sources:
        first = next(ws.iter_rows(min_row=1, max_row=1, values_only=True), ())
        cmap = []
        for c, v in enumerate(first):
            text = "" if v is None else str(v).strip()
            key = ("N" + text.lower()) if text else ("P%d" % c)
            if key not in keys:
                keys[key] = len(header)
                header.append(v)
            cmap.append(keys[key])
        maps.append(cmap)
    out = wb.create_sheet("合并结果", 0)
    out.append(header + ["来源表"])
    rows = 0
    width = len(header)
    for ws, cmap in zip(sources, maps):
        for values in ws.iter_rows(min_row=2, values_only=True):
            if all(v is None or v == "" for v in values):
                continue
            row = [None] * (width + 1)
            for c, v in enumerate(values):
                row[cmap[c]] = v
            row[width] = ws.title
            out.append(row)
            rows += 1
    base, ext = os.path.splitext(path)
    wb.save(base + "_副本" + ext)
    return rows


def main():
    total = 0
    for path in sys.argv[1:]:
        total += merge(path)
    print("books=%d rows=%d" % (len(sys.argv) - 1, total))


if __name__ == "__main__":
    main()
