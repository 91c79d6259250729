#!/usr/bin/env python3
"""Writes the PDF export workload with openpyxl (a writer independent of ours): N workbooks of
3 sheets x 200 rows x 8 columns with a header row, borders, fills, Chinese text and numbers,
each sheet set to A4 landscape, fit to one page wide and any number tall, so that a spreadsheet
program printing the file uses the same page setup as our export with 横向 / A4 / 列不分割.

Usage: bench/pdf_workload.py OUTDIR [--books 20] [--rows 200]"""

import argparse
import os
import random

import openpyxl
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side

WORDS = ["销售", "华东", "华南", "华北", "西南", "东北", "产品", "订单", "客户", "合计", "北京", "上海",
         "广州", "深圳", "成都", "杭州", "季度", "预算", "实际", "差异", "备注", "已完成", "进行中", "取消"]
HEAD = ["编号", "日期", "地区", "客户名称", "产品", "数量", "单价", "备注说明"]


def text(rng, n):
    return "".join(rng.choice(WORDS) for _ in range(n))


def make_book(path, rng, rows):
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
    wb.save(path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("outdir")
    ap.add_argument("--books", type=int, default=20)
    ap.add_argument("--rows", type=int, default=200)
    args = ap.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    rng = random.Random(20240601)
    for i in range(args.books):
        make_book(os.path.join(args.outdir, "book%02d.xlsx" % (i + 1)), rng, args.rows)


if __name__ == "__main__":
    main()
