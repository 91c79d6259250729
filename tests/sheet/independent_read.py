#!/usr/bin/python3
"""Opens workbooks our writer saved with openpyxl and compares them with what our model held.

Usage: independent_read.py MANIFEST.jsonl
Each manifest line: {"file": path, "sheets": [{"name", "kind", "state"}], "names": [{"name",
"local", "hidden", "formula"}], "cells": [[sheet, row, col, type, value, numfmt]],
"comments": [[sheet, row, col, text, author]]}; rows and columns are 1-based, sheets are indexes
into "sheets". Prints one line per difference and exits 1 when there was any.
"""
import datetime
import json
import math
import re
import sys
import warnings
import zipfile

import openpyxl
from openpyxl.utils.datetime import to_excel

ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def decode(text):
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), text) if isinstance(text, str) else text


def encode(text):
    """The package's escaping of a text (the rule our writer follows), on UTF-16 code units."""
    raw = text.encode("utf-16-le", "surrogatepass")
    units = [int.from_bytes(raw[i:i + 2], "little") for i in range(0, len(raw), 2)]
    out = []
    i = 0
    while i < len(units):
        c = units[i]
        if 0xD800 <= c <= 0xDBFF and i + 1 < len(units) and 0xDC00 <= units[i + 1] <= 0xDFFF:
            out.append(bytes(raw[2 * i:2 * i + 4]).decode("utf-16-le"))
            i += 2
            continue
        ahead = "".join(chr(u) for u in units[i:i + 7] if not 0xD800 <= u <= 0xDFFF)
        if (c < 0x20 and c not in (9, 10, 13)) or c in (0xFFFE, 0xFFFF) or 0xD800 <= c <= 0xDFFF or \
                (c == 0x5F and ESCAPE.match(ahead)):
            out.append("_x%04X_" % c)
        else:
            out.append(chr(c))
        i += 1
    return "".join(out)


def same_text(got, want):
    # openpyxl decodes only part of the escapes (shared strings lose "x005F_", nothing else), so
    # its text is accepted when it is ours, ours escaped, or ours escaped as openpyxl reads that.
    if not isinstance(got, str):
        return False
    if got == want or decode(got) == want:
        return True
    escaped = encode(want)
    return got == escaped or got == escaped.replace("x005F_", "")


def check_content_types(path, fail):
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        if len(names) != len({n.lower() for n in names}):
            fail("duplicate zip members")
        xml = z.read("[Content_Types].xml").decode("utf-8")
    parts = [p.lower() for p in re.findall(r'PartName="([^"]+)"', xml)]
    exts = [e.lower() for e in re.findall(r'Extension="([^"]+)"', xml)]
    for label, items in (("Override", parts), ("Default", exts)):
        seen = set()
        for item in items:
            if item in seen:
                fail("[Content_Types].xml lists %s %s twice" % (label, item))
            seen.add(item)


def same_value(want_type, want, got, epoch):
    if want_type == "number":
        if isinstance(got, (datetime.datetime, datetime.date, datetime.time)):
            got = to_excel(got, epoch)
        elif isinstance(got, datetime.timedelta):
            got = got.total_seconds() / 86400
        if isinstance(got, bool) or not isinstance(got, (int, float)):
            return False
        return math.isclose(got, want, rel_tol=1e-9, abs_tol=1e-6)
    if want_type == "string":
        return same_text(got, want)
    if want_type == "bool":
        return got is want
    if want_type == "error":
        return got == want
    return got is None or got == ""


def check(entry):
    problems = []
    path = entry["file"]

    def fail(msg):
        problems.append("%s: %s" % (path, msg))

    check_content_types(path, fail)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            wb = openpyxl.load_workbook(path, data_only=True)
        except Exception as e:  # noqa: BLE001 - any failure to open is the finding
            fail("openpyxl cannot open it: %r" % e)
            return problems
    # openpyxl lists every sheet with a part (macro and dialog sheets as worksheets) and skips
    # sheets listed without one.
    ours = [s for s in entry["sheets"] if s["kind"] != "other"]
    theirs = wb.worksheets + getattr(wb, "chartsheets", [])
    theirs = sorted(theirs, key=lambda s: wb._sheets.index(s))
    if [s["name"] for s in ours] != [decode(s.title) for s in theirs]:
        fail("sheets %r != %r" % ([s["name"] for s in ours], [s.title for s in theirs]))
        return problems
    for want, got in zip(ours, theirs):
        if want["state"] != got.sheet_state:
            fail("sheet %s state %s != %s" % (want["name"], want["state"], got.sheet_state))
    titles = {decode(s.title): s for s in theirs}
    by_index = {i: titles[s["name"]] for i, s in enumerate(entry["sheets"]) if s["kind"] != "other"}

    got_names = {}
    for d in wb.defined_names.definedName:
        got_names[(decode(d.name), d.localSheetId)] = d
    for n in entry["names"]:
        if n["name"].startswith("_xlnm."):
            continue  # openpyxl moves these onto its own sheet list
        d = got_names.get((n["name"], n["local"] if n["local"] >= 0 else None))
        if d is None:
            fail("defined name %s (sheet %d) missing" % (n["name"], n["local"]))
        elif d.attr_text != n["formula"] or bool(d.hidden) != n["hidden"]:
            fail("defined name %s: %r/%r != %r/%r" % (n["name"], d.attr_text, d.hidden, n["formula"], n["hidden"]))

    epoch = wb.epoch
    for sheet, row, col, typ, value, numfmt in entry["cells"]:
        ws = by_index.get(sheet)
        if ws is None or not hasattr(ws, "cell"):
            continue
        cell = ws.cell(row=row, column=col)
        if not same_value(typ, value, cell.value, epoch):
            fail("%s!%s: %r != %s %r" % (ws.title, cell.coordinate, cell.value, typ, value))
        if numfmt is not None and cell.number_format != numfmt:
            fail("%s!%s: number format %r != %r" % (ws.title, cell.coordinate, cell.number_format, numfmt))
    for sheet, row, col, text, author in entry["comments"]:
        ws = by_index.get(sheet)
        if ws is None:
            continue
        c = ws.cell(row=row, column=col).comment
        if c is None:
            fail("%s!R%dC%d: comment missing" % (ws.title, row, col))
        elif not same_text(c.text, text) or not same_text(c.author, author):
            fail("%s!R%dC%d: comment %r/%r != %r/%r" % (ws.title, row, col, c.text, c.author, text, author))
    return problems


def main():
    problems = []
    count = 0
    with open(sys.argv[1], encoding="utf-8") as f:
        for line in f:
            if line.strip():
                count += 1
                problems += check(json.loads(line))
    for p in problems:
        print(p)
    print("%d workbooks, %d differences" % (count, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
