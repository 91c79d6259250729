#!/usr/bin/env python3
"""openpyxl doing the jobs of tabulyx-cli's workbook operations, as a peer for run_book_bench.py.

  openpyxl_book_ops.py split OUTDIR BOOK...    every sheet into a workbook of its own, values,
                                               formulas and styles, merged ranges, column widths
                                               and row heights copied, data moved to A1
  openpyxl_book_ops.py merge OUT.xlsx BOOK...  every sheet of every book into one workbook, each
                                               at its own position, formats kept
  openpyxl_book_ops.py add DIR COUNT TEMPLATE  COUNT copies of the template (loaded once, saved
                                               COUNT times)
"""
import copy
import os
import sys

import openpyxl
from openpyxl.utils import get_column_letter


def copy_sheet(src, dst, rowoff, coloff):
    for row in src.iter_rows():
        for c in row:
            if c.value is None and not c.has_style:
                continue
            t = dst.cell(row=c.row + rowoff, column=c.column + coloff)
            t.value = c.value
            if c.has_style:
                t.font = copy.copy(c.font)
                t.fill = copy.copy(c.fill)
                t.border = copy.copy(c.border)
                t.alignment = copy.copy(c.alignment)
                t.number_format = c.number_format
                t.protection = copy.copy(c.protection)
    for r in src.merged_cells.ranges:
        dst.merge_cells(start_row=r.min_row + rowoff, start_column=r.min_col + coloff,
                        end_row=r.max_row + rowoff, end_column=r.max_col + coloff)
    for letter, dim in src.column_dimensions.items():
        if dim.width:
            idx = openpyxl.utils.column_index_from_string(letter) + coloff
            if idx >= 1:
                dst.column_dimensions[get_column_letter(idx)].width = dim.width
    for idx, dim in src.row_dimensions.items():
        if dim.height is not None and idx + rowoff >= 1:
            dst.row_dimensions[idx + rowoff].height = dim.height


def split(outdir, books):
    for path in books:
        wb = openpyxl.load_workbook(path)
        base = os.path.splitext(os.path.basename(path))[0]
        for ws in wb.worksheets:
            out = openpyxl.Workbook()
            dst = out.active
            dst.title = ws.title
            copy_sheet(ws, dst, 1 - ws.min_row, 1 - ws.min_column)
            out.save(os.path.join(outdir, "%s_%s.xlsx" % (base, ws.title)))


def merge(target, books):
    out = openpyxl.Workbook()
    first = True
    for path in books:
        wb = openpyxl.load_workbook(path)
        base = os.path.splitext(os.path.basename(path))[0]
        for ws in wb.worksheets:
            name = ("%s_%s" % (base, ws.title))[:31]
            if first:
                dst = out.active
                dst.title = name
                first = False
            else:
                dst = out.create_sheet(name)
            copy_sheet(ws, dst, 0, 0)
    out.save(target)


def add(folder, count, template):
    wb = openpyxl.load_workbook(template)
    os.makedirs(folder, exist_ok=True)
    for i in range(1, count + 1):
        wb.save(os.path.join(folder, "%d.xlsx" % i))


if __name__ == "__main__":
    if sys.argv[1] == "split":
        split(sys.argv[2], sys.argv[3:])
    elif sys.argv[1] == "merge":
        merge(sys.argv[2], sys.argv[3:])
    else:
        add(sys.argv[2], int(sys.argv[3]), sys.argv[4])
