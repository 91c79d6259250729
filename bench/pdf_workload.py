#!/usr/bin/env python3
"""Writes the PDF export workload with openpyxl (a writer independent of ours): N workbooks of
3 sheets x 200 rows x 8 columns with a header row, borders, fills, Chinese text and numbers,
each sheet set to A4 landscape, fit to one page wide and any number tall, so that a spreadsheet
program printing the file uses the same page setup as our export with 横向 / A4 / 列不分割.
With --objects each sheet also has a column chart and a line chart over its numbers, a picture
(PNG) and conditional formats (a colour scale, a data bar and a cell value rule).

Usage: bench/pdf_workload.py OUTDIR [--books 20] [--rows 200] [--objects]"""

import argparse
import os
import random
import struct
import zlib

import openpyxl
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side

WORDS = ["销售", "华东", "华南", "华北", "西南", "东北", "产品", "订单", "客户", "合计", "北京", "上海",
         "广州", "深圳", "成都", "杭州", "季度", "预算", "实际", "差异", "备注", "已完成", "进行中", "取消"]
HEAD = ["编号", "日期", "地区", "客户名称", "产品", "数量", "单价", "备注说明"]


def text(rng, n):
    return "".join(rng.choice(WORDS) for _ in range(n))


def png_bytes(width, height):
    """A gradient picture as PNG bytes (no imaging library needed)."""
    raw = b"".join(b"\x00" + bytes(v for x in range(width) for v in (x * 255 // width, y * 255 // height, 160))
                   for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def add_objects(ws, rows, picture):
    from openpyxl.chart import BarChart, LineChart, Reference
    from openpyxl.drawing.image import Image
    from openpyxl.formatting.rule import CellIsRule, ColorScaleRule, DataBarRule
    last = min(rows, 40)
    for kind, cell in ((BarChart, "J2"), (LineChart, "J22")):
        chart = kind()
        chart.title = "数量与单价"
        chart.add_data(Reference(ws, min_col=6, min_row=1, max_col=7, max_row=last), titles_from_data=True)
        chart.set_categories(Reference(ws, min_col=1, min_row=2, max_row=last))
        chart.width, chart.height = 16, 9
        ws.add_chart(chart, cell)
    img = Image.__new__(Image)  # the bytes go in as they are
    img.ref, img.format, img.width, img.height = None, "png", 200, 120
    img._data = lambda: picture
    img.anchor = "J42"
    ws.add_image(img)
    ws.conditional_formatting.add("F2:F%d" % rows, ColorScaleRule(start_type="min", start_color="F8696B",
                                                                  end_type="max", end_color="63BE7B"))
    ws.conditional_formatting.add("G2:G%d" % rows, DataBarRule(start_type="min", end_type="max", color="638EC6"))
    ws.conditional_formatting.add("F2:F%d" % rows, CellIsRule(operator="greaterThan", formula=["900"],
                                                              font=Font(bold=True, color="9C0006")))


def make_book(path, rng, rows, objects=False):
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    thin = Side(style="thin", color="808080")
    border = Border(left=thin, right=thin, top=thin, bottom=thin)
    head_fill = PatternFill("solid", fgColor="DDEBF7")
    band_fill = PatternFill("solid", fgColor="FFF2CC")
    for s in range(3):
        ws = wb.create_sheet("第%d季度" % (s + 1))
        for c, h in enumerate(HEAD, 1):
            cell = ws.cell(row=1, column=c, value=h)
            cell.font = Font(name="宋体", bold=True, size=11)
            cell.fill = head_fill
            cell.border = border
            cell.alignment = Alignment(horizontal="center")
        for r in range(2, rows + 1):
            vals = ["NO-%05d" % (r - 1), "2024-%02d-%02d" % (rng.randint(1, 12), rng.randint(1, 28)),
                    rng.choice(WORDS[1:6]), text(rng, 3), text(rng, 2), rng.randint(1, 999),
                    round(rng.uniform(1, 5000), 2), text(rng, rng.randint(2, 6))]
            for c, v in enumerate(vals, 1):
                cell = ws.cell(row=r, column=c, value=v)
                cell.border = border
                cell.font = Font(name="宋体", size=10)
                if r % 5 == 0:
                    cell.fill = band_fill
                if c == 7:
                    cell.number_format = "#,##0.00"
        for c, w in zip("ABCDEFGH", [10, 12, 8, 18, 14, 8, 12, 30]):
            ws.column_dimensions[c].width = w
        ws.page_setup.orientation = "landscape"
        ws.page_setup.paperSize = 9
        ws.page_setup.fitToWidth = 1
        ws.page_setup.fitToHeight = 0
        ws.sheet_properties.pageSetUpPr.fitToPage = True
        if objects:
            add_objects(ws, rows, png_bytes(200, 120))
    wb.save(path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("outdir")
    ap.add_argument("--books", type=int, default=20)
    ap.add_argument("--rows", type=int, default=200)
    ap.add_argument("--objects", action="store_true")
    args = ap.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    rng = random.Random(20240601)
    for i in range(args.books):
        make_book(os.path.join(args.outdir, "book%02d.xlsx" % (i + 1)), rng, args.rows, args.objects)


if __name__ == "__main__":
    main()
