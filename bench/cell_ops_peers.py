#!/usr/bin/env python3
"""openpyxl doing the jobs of the cell benchmark, one workbook at a time (load, change, save in
place), for the side-by-side figures of run_cell_bench.py.

  cell_ops_peers.py clean FILE...   trim, collapse blanks, line breaks, invisible characters,
                                    full-width to half-width, text to number on every text cell
  cell_ops_peers.py split FILE...   column "Addr" split at "," into as many columns as the widest row
  cell_ops_peers.py add FILE...     three named columns inserted before the column "Amount"
"""

import re
import sys

import openpyxl

INVISIBLE = re.compile("[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f\u00ad\u200b-\u200f\u2060\ufeff]")
NUMBER = re.compile(r"^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$")
HALF = {c: c - 0xFEE0 for c in range(0xFF01, 0xFF5F)}
HALF[0x3000] = 0x20


def clean_text(s):
    s = s.translate(HALF)
    s = INVISIBLE.sub("", s)
    s = s.replace("\r\n", " ").replace("\r", " ").replace("\n", " ").replace("\t", " ")
    while "  " in s:
        s = s.replace("  ", " ")
    return s.strip("".join(chr(i) for i in range(33)))


def to_number(s):
    t = s.strip("".join(chr(i) for i in range(33)))
    for ch in ", $\u00a3\u00a5\u20ac\uffe5":
        t = t.replace(ch, "")
    if t and NUMBER.match(t):
        return float(t)
    return None


def header_col(ws, name):
    for cell in ws[1]:
        if isinstance(cell.value, str) and cell.value.strip().lower() == name.lower():
            return cell.column
    return None


def clean(ws):
    for row in ws.iter_rows():
        for cell in row:
            if isinstance(cell.value, str):
                text = clean_text(cell.value)
                number = to_number(text)
                cell.value = number if number is not None else text


def split(ws):
    col = header_col(ws, "Addr")
    if col is None:
        return
    pieces = [[p for p in (ws.cell(r, col).value or "").split(",") if p.strip()] for r in range(2, ws.max_row + 1)]
    widest = max((len(p) for p in pieces), default=0)
    if widest < 2:
        return
    ws.insert_cols(col + 1, widest - 1)
    for r, p in enumerate(pieces, start=2):
        for i in range(widest):
            ws.cell(r, col + i, p[i] if i < len(p) else "")
    base = ws.cell(1, col).value
    for n in range(2, widest + 1):
        ws.cell(1, col + n - 1, "%s%d" % (base, n))


def add(ws):
    col = header_col(ws, "Amount")
    if col is None:
        return
    ws.insert_cols(col, 3)
    for i, name in enumerate(["X", "Y", "Z"]):
        ws.cell(1, col + i, name)


def main():
    job = {"clean": clean, "split": split, "add": add}[sys.argv[1]]
    for path in sys.argv[2:]:
        wb = openpyxl.load_workbook(path)
        for ws in wb.worksheets:
            job(ws)
        wb.save(path)


if __name__ == "__main__":
    main()
