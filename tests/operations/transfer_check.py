#!/usr/bin/env python3
"""Independent side of the tests of sheets copied between workbooks, through openpyxl.

  transfer_check.py make-1904 PATH    a workbook in the 1904 date system: sheet "Dates" with a
                                      date (A1), a date and time (A2), a time of day (A3), a
                                      duration (A4), a plain number (A5) and a formula on A1 (A6)
  transfer_check.py dump PATH         one line per fact, as another program sees the file:
                                        epoch 1900|1904
                                        sheet NAME STATE            (in workbook order)
                                        active N / first N          (workbook view)
                                        name NAME[@SHEET] = TEXT    (defined names)
                                        SHEET!A1 = VALUE            (dates as ISO texts; formulas
                                                                     as their text)
"""
import datetime
import sys

import openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904


def make_1904(path):
    wb = openpyxl.Workbook()
    wb.epoch = CALENDAR_MAC_1904
    ws = wb.active
    ws.title = "Dates"
    ws["A1"] = datetime.datetime(2024, 3, 15)
    ws["A1"].number_format = "yyyy-mm-dd"
    ws["A2"] = datetime.datetime(2023, 12, 31, 18, 30)
    ws["A2"].number_format = "yyyy-mm-dd hh:mm"
    ws["A3"] = datetime.time(8, 15)
    ws["A3"].number_format = "h:mm"
    ws["A4"] = datetime.timedelta(hours=36)
    ws["A4"].number_format = "[h]:mm"
    ws["A5"] = 40000
    ws["A6"] = "=A1+1"
    ws["A6"].number_format = "yyyy-mm-dd"
    ws2 = wb.create_sheet("More")
    ws2["A1"] = 1
    wb.save(path)


def text(value):
    if isinstance(value, (datetime.datetime, datetime.date, datetime.time)):
        return value.isoformat()
    if isinstance(value, datetime.timedelta):
        return "duration %s" % value
    return str(value)


def dump(path):
    wb = openpyxl.load_workbook(path)
    out = ["epoch %d" % wb.epoch.year if wb.epoch.year == 1904 else "epoch 1900"]
    for ws in wb.worksheets:
        out.append("sheet %s %s" % (ws.title, ws.sheet_state))
    view = wb.views[0] if wb.views else None
    out.append("active %d" % (view.activeTab or 0 if view else 0))
    out.append("first %d" % (view.firstSheet or 0 if view else 0))
    names = wb.defined_names
    for dn in names.definedName if hasattr(names, "definedName") else list(names.values()):
        local = "" if dn.localSheetId is None else "@" + wb.sheetnames[int(dn.localSheetId)]
        out.append("name %s%s = %s" % (dn.name, local, dn.attr_text))
    for ws in wb.worksheets:
        for name, dn in getattr(ws, "defined_names", {}).items():
            out.append("name %s@%s = %s" % (name, ws.title, dn.attr_text))
        for row in ws.iter_rows():
            for c in row:
                if c.value is not None:
                    out.append("%s!%s = %s" % (ws.title, c.coordinate, text(c.value)))
    print("\n".join(out))


if __name__ == "__main__":
    if sys.argv[1] == "make-1904":
        make_1904(sys.argv[2])
    elif sys.argv[1] == "dump":
        dump(sys.argv[2])
    else:
        sys.exit("unknown command " + sys.argv[1])
