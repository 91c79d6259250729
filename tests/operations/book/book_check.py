#!/usr/bin/env python3
"""Independent side of the workbook operation tests, through openpyxl.

  book_check.py make PATH              a workbook of styled sheets (fonts, fills, borders, number
                                       formats, alignment, merged ranges, widths, heights, formulas)
  book_check.py compare SRC SHEET OUT OUTSHEET ROWOFF COLOFF KEEP
                                       compares every cell of SRC's SHEET with OUT's OUTSHEET moved by
                                       (ROWOFF, COLOFF; "auto auto": moved to A1): values always,
                                       styles when KEEP is 1;
  book_check.py compare-list FILE      the same for each line of FILE (the seven arguments
                                       separated by tabs); "ok" or every difference
                                       prints "ok" or the differences
"""
import datetime
import sys

import openpyxl
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
from openpyxl.utils import get_column_letter
from openpyxl.utils.datetime import to_excel


def make(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    thin = Side(style="thin", color="FF0000FF")
    ws["C5"] = "名称"
    ws["D5"] = "金额"
    ws["E5"] = "日期"
    for c in ("C5", "D5", "E5"):
        ws[c].font = Font(name="黑体", bold=True, size=14, color="FFFFFFFF")
        ws[c].fill = PatternFill("solid", fgColor="FF4472C4")
        ws[c].border = Border(left=thin, right=thin, top=thin, bottom=thin)
        ws[c].alignment = Alignment(horizontal="center", vertical="center", wrap_text=True)
    for i in range(6, 16):
        ws.cell(i, 3, "项目%d" % i).font = Font(italic=True)
        ws.cell(i, 4, i * 1.5).number_format = "#,##0.00"
        ws.cell(i, 5, 45000 + i).number_format = "yyyy-mm-dd"
    ws["D16"] = "=SUM(D6:D15)"
    ws["D16"].font = Font(bold=True, underline="single")
    ws.merge_cells("C17:E17")
    ws["C17"] = "合并说明"
    ws["C17"].alignment = Alignment(horizontal="center")
    ws.column_dimensions["C"].width = 22
    ws.column_dimensions["D"].width = 15.5
    ws.row_dimensions[5].height = 30
    ws2 = wb.create_sheet("Second")
    ws2["A1"] = "x"
    ws2["B2"] = 3.25
    ws2["B2"].fill = PatternFill("solid", fgColor="FFFFFF00")
    ws2["B2"].number_format = "0.0%"
    wb.save(path)


def style_of(cell):
    f = cell.font
    fill = cell.fill
    b = cell.border
    a = cell.alignment
    return (
        (f.name, bool(f.b), bool(f.i), f.u, float(f.sz or 0), f.color.rgb if f.color is not None else None),
        (fill.fill_type, fill.fgColor.rgb if fill.fill_type else None),
        tuple((s.style, s.color.rgb if s.color is not None else None) for s in (b.left, b.right, b.top, b.bottom)),
        (a.horizontal, a.vertical, bool(a.wrap_text)),
        cell.number_format,
    )


def compare(src, sheet, out, outsheet, rowoff, coloff, keep):
    s = openpyxl.load_workbook(src)[sheet]
    o = openpyxl.load_workbook(out)[outsheet]
    if rowoff == "auto":  # moved to A1
        rowoff, coloff = 1 - s.min_row, 1 - s.min_column
    rowoff, coloff = int(rowoff), int(coloff)
    problems = []
    for row in s.iter_rows(min_row=s.min_row, min_col=s.min_column):
        for c in row:
            t = o.cell(c.row + rowoff, c.column + coloff)
            want = c.value
            if isinstance(want, datetime.datetime) and not keep:
                want = to_excel(want)  # values only: a date arrives as its serial number
            if isinstance(want, str) and want.startswith("="):
                # A formula moves with its cell (kept) or arrives as its cached value (values only).
                ok = isinstance(t.value, str) and t.value.startswith("=") if keep else not (isinstance(t.value, str) and t.value.startswith("="))
                if not ok:
                    problems.append("formula %s: %r -> %r" % (c.coordinate, want, t.value))
            elif want != t.value:
                problems.append("value %s: %r != %r" % (c.coordinate, want, t.value))
            if keep and style_of(c) != style_of(t):
                problems.append("style %s: %r != %r" % (c.coordinate, style_of(c), style_of(t)))
            if not keep and (t.font.b or t.fill.fill_type):
                problems.append("format kept at %s" % t.coordinate)
    if keep:
        want = sorted(str(r) for r in s.merged_cells.ranges)
        got = sorted(str(r) for r in o.merged_cells.ranges)
        moved = []
        for r in s.merged_cells.ranges:
            moved.append("%s%d:%s%d" % (get_column_letter(r.min_col + coloff), r.min_row + rowoff,
                                        get_column_letter(r.max_col + coloff), r.max_row + rowoff))
        if sorted(moved) != got:
            problems.append("merged %s != %s (source %s)" % (sorted(moved), got, want))
        for letter, dim in s.column_dimensions.items():
            if dim.customWidth:
                to = get_column_letter(openpyxl.utils.column_index_from_string(letter) + coloff)
                if abs(o.column_dimensions[to].width - dim.width) > 0.01:
                    problems.append("width %s: %s != %s" % (letter, dim.width, o.column_dimensions[to].width))
        for idx, dim in s.row_dimensions.items():
            if dim.height is not None and o.row_dimensions[idx + rowoff].height != dim.height:
                problems.append("height %d: %s != %s" % (idx, dim.height, o.row_dimensions[idx + rowoff].height))
    return problems


def compare_print(*args):
    problems = compare(*args)
    print("ok" if not problems else "\n".join(problems))


def compare_list(listfile):
    """One comparison per line: the seven arguments of compare, tab-separated."""
    failed = []
    with open(listfile, encoding="utf-8") as f:
        for line in f:
            a = line.rstrip("\n").split("\t")
            if len(a) == 7:
                problems = compare(a[0], a[1], a[2], a[3], a[4], a[5], int(a[6]))
                failed += ["%s [%s]: %s" % (a[2], a[3], p) for p in problems]
    print("ok" if not failed else "\n".join(failed))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "compare-list":
        compare_list(sys.argv[2])
    else:
        compare_print(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6], sys.argv[7], int(sys.argv[8]))
