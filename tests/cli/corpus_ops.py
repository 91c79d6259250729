#!/usr/bin/env python3
"""Every batch operation of tabulyx-cli over copies of every workbook of the real-world corpus,
the results read back with openpyxl (.xlsx/.xlsm) and xlrd (.xls), never with our own reader.

usage: corpus_ops.py CLI CORPUS_DIR [--only NAME[,NAME]] [--jobs N] [--keep DIR] [-v]

What is checked, per run (one operation with one option set, over all workbooks at once):
  - no invocation ends by a signal or runs past its timeout;
  - every output opens in the independent reader;
  - what the operation was to change changed, and every cell it was not to touch keeps its value,
    formula and number format (dates compared as dates);
  - a workbook saved in place keeps every package part (zip member) it had;
  - a workbook the operation did not change is not rewritten, and no source of an operation that
    writes new files changes by a byte;
  - workbooks that no reader can open (broken on purpose) fail with a message and a nonzero exit.

Faults that belong to work under way elsewhere are listed in KNOWN_FAILURES (file, run, reason): a
failing check on such an entry is reported as expected, one that passes is reported so the entry
can go. Exit 0: no unexpected failure; 1: unexpected failures; 77: no corpus (skipped).
"""

import argparse
import datetime
import fnmatch
import glob
import hashlib
import json
import multiprocessing
import os
import pickle
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import warnings
import zipfile

warnings.filterwarnings("ignore")

ROW_LIMIT = 400      # rows per sheet compared (large sheets are sampled from the top)
COL_LIMIT = 60       # columns per row compared
BATCH_TIMEOUT = 300  # seconds for one invocation over the whole corpus
FILE_TIMEOUT = 60    # seconds for one invocation over one workbook
SKIP = 77

# --------------------------------------------------------------------------------------------
# Known failures: (file glob relative to files/, run name glob, reason). A check that fails on a
# listed pair is expected; remove the entry when its fix lands (the report names entries that
# passed).
KNOWN_FAILURES = [
    ("calamine/date_1904.xls", "book-merge/*", "date systems: a 1904 date-time early in 1904 (serial 10.6) is "
     "not converted when merged into a 1900 workbook"),
    ("phpspreadsheet/chartsheet.xls", "sheet-add/*", ".xls writer: a chart sheet is saved as a worksheet"),
    ("phpspreadsheet/issue.4724.xlsx", "sheet-split/group", "command line: a lone surrogate in a group value: the piece's "
     "file name is reported as '?' in the JSON result"),
    ("phpspreadsheet/issue.4724.xlsx", "*", "oracle: openpyxl 3.0.9 leaves most _xHHHH_ escapes undecoded; we decode "
     "them as Excel does"),
] + [
    (f, "sheet-split/rows*", "used area: the used area comes from the stored dimension or formatted blank "
     "cells, so pieces of rows without a value are written") for f in (
        "closedxml/InsertingDeletingColumns.xlsx",
        "phpspreadsheet/issue.3613.xlsx", "poi/57925.xls", "xlsxwriter/comment05.xlsx", "poi/44593.xls",
        "poi/57893-many-merges.xlsx", "phpspreadsheet/pr2225-datavalidation-onezero.xlsx")
]


def known_failure(rel, run):
    for pattern, run_pattern, reason in KNOWN_FAILURES:
        if fnmatch.fnmatch(rel, pattern) and fnmatch.fnmatch(run, run_pattern):
            return reason
    return None


# --------------------------------------------------------------------------------------------
# Reading workbooks independently

def sha1_of(path):
    h = hashlib.sha1()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def norm_value(v):
    if isinstance(v, bool):
        return ("b", v)
    if isinstance(v, (int, float)):
        return ("n", float("%.12g" % v))
    if isinstance(v, datetime.datetime):
        v = v.replace(microsecond=(v.microsecond // 1000) * 1000)
        if v.date() in (datetime.date(1899, 12, 30), datetime.date(1899, 12, 31)):
            return ("d", v.time().isoformat())  # a time of day: readers differ on its date part
        return ("d", v.isoformat())
    if isinstance(v, (datetime.date, datetime.time)):
        return ("d", v.isoformat())
    if isinstance(v, datetime.timedelta):
        return ("t", round(v.total_seconds(), 3))
    if v is None:
        return None
    text = str(v)
    if "_x" in text:  # openpyxl leaves the package's _xHHHH_ escapes of control characters in some texts
        text = re.sub(r"_x(00[01][0-9A-Fa-f])_", lambda m: chr(int(m.group(1), 16)), text)
    return ("s", text)


def read_openpyxl(path):
    import openpyxl
    wb = openpyxl.load_workbook(path, read_only=True, data_only=False, keep_links=False)
    sheets = []
    try:
        for ws in wb.worksheets:
            cells = {}
            kind = type(ws).__name__
            if hasattr(ws, "iter_rows"):
                for row in ws.iter_rows(max_row=ROW_LIMIT, max_col=COL_LIMIT):
                    for c in row:
                        v = getattr(c, "value", None)
                        if v is None:
                            continue
                        formula = None
                        t = getattr(c, "data_type", None)
                        if t == "f":
                            formula = str(v)
                            nv = None
                        elif t == "e":
                            nv = ("e", str(v))
                        else:
                            nv = norm_value(v)
                        cells[(c.row, c.column)] = (nv, formula, c.number_format or "General")
            sheets.append({"name": ws.title, "state": ws.sheet_state, "cells": cells, "kind": kind,
                           "complete": openpyxl_sampled_all(ws)})
    finally:
        wb.close()
    return {"sheets": sheets, "epoch": "1904" if wb.epoch.year == 1904 else "1900"}


def openpyxl_sampled_all(ws):
    """Whether the sample (ROW_LIMIT x COL_LIMIT) holds every value of the sheet: read from the
    cells, as the stored dimension may be stale or missing and an empty row may end the sample."""
    if not hasattr(ws, "iter_rows"):
        return True
    ws.reset_dimensions()  # rows as long as their last cell, and every row of the part
    for r, row in enumerate(ws.iter_rows(min_row=1, values_only=True), 1):
        if r > ROW_LIMIT and any(v is not None for v in row):
            return False
        if r <= ROW_LIMIT and any(v is not None for v in row[COL_LIMIT:]):
            return False
    return True


def read_xlrd(path):
    import xlrd
    try:
        book = xlrd.open_workbook(path, formatting_info=True, on_demand=True)
        fmt = True
    except NotImplementedError:
        book = xlrd.open_workbook(path, on_demand=True)
        fmt = False
    sheets = []
    try:
        for i in range(book.nsheets):
            sh = book.sheet_by_index(i)
            cells = {}
            for r in range(min(sh.nrows, ROW_LIMIT)):
                for c in range(min(sh.ncols, COL_LIMIT)):
                    cell = sh.cell(r, c)
                    t = cell.ctype
                    if t in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                        continue
                    if t == xlrd.XL_CELL_DATE:
                        try:
                            nv = norm_value(xlrd.xldate.xldate_as_datetime(cell.value, book.datemode))
                        except Exception:
                            nv = ("n", float("%.12g" % cell.value))
                    elif t == xlrd.XL_CELL_BOOLEAN:
                        nv = ("b", bool(cell.value))
                    elif t == xlrd.XL_CELL_ERROR:
                        nv = ("e", xlrd.error_text_from_code.get(cell.value, str(cell.value)))
                    else:
                        nv = norm_value(cell.value)
                    numfmt = "General"
                    if fmt:
                        xf = book.xf_list[cell.xf_index]
                        f = book.format_map.get(xf.format_key)
                        numfmt = f.format_str if f else "General"
                    cells[(r + 1, c + 1)] = (nv, "", numfmt)  # "": formula not known
            state = ("visible", "hidden", "veryHidden")[sh.visibility] if sh.visibility in (0, 1, 2) else "visible"
            empty = (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK)
            complete = not any(t not in empty for r in range(sh.nrows)
                               for t in sh.row_types(r, start_colx=0 if r >= ROW_LIMIT else COL_LIMIT))
            sheets.append({"name": sh.name, "state": state, "cells": cells, "kind": "Worksheet", "complete": complete})
            book.unload_sheet(i)
    finally:
        book.release_resources()
    return {"sheets": sheets, "epoch": "1904" if book.datemode else "1900"}


def reader_for(path):
    with open(path, "rb") as f:
        head = f.read(8)
    if head.startswith(b"PK"):
        return "openpyxl"
    if head.startswith(b"\xd0\xcf\x11\xe0"):
        return "xlrd"
    return None


def read_facts(path):
    """The cells and sheets of a workbook as an independent reader sees them, or an error text."""
    try:
        kind = reader_for(path)
        if kind == "openpyxl":
            facts = read_openpyxl(path)
            with zipfile.ZipFile(path) as z:
                facts["parts"] = sorted(n for n in z.namelist() if not n.endswith("/"))
        elif kind == "xlrd":
            facts = read_xlrd(path)
            facts["parts"] = None
        else:
            return {"error": "not a workbook container"}
        return facts
    except Exception as e:  # what the reader raised is the finding
        return {"error": "%s: %s" % (type(e).__name__, str(e)[:200])}


def read_many(paths, pool):
    return dict(zip(paths, pool.map(read_facts, paths, chunksize=1)))


# --------------------------------------------------------------------------------------------
# Corpus

class Source:
    def __init__(self, rel, path, oracle):
        self.rel = rel
        self.path = path
        self.ext = os.path.splitext(path)[1].lower()
        readers = oracle.get("readers", {}) if oracle else {}
        self.readable = any((readers.get(r) or {}).get("opened") for r in ("openpyxl", "xlrd"))
        # Broken on purpose: no container a reader knows, or made broken by hand.
        self.broken = (rel.startswith("derived/") or (oracle or {}).get("container") in ("empty", "other")) and not self.readable
        self.max_rows = max([sh.get("max_row") or 0 for r in readers.values() if isinstance(r, dict)
                             for sh in (r.get("sheets") or [])] or [0])
        # The stored dimensions too: the scan plans from them.
        for sh in ((oracle or {}).get("raw", {}).get("zip") or {}).get("sheets") or []:
            m = re.search(r"(\d+)$", sh.get("dimension_ref") or "")
            if m:
                self.max_rows = max(self.max_rows, int(m.group(1)))
        # flat, unique file name for the working copies
        self.flat = rel.replace("/", "__")
        self.sha1 = None
        self.facts = None
        # The operations take .xlsx and .xls files; an .xlsm is left alone (and must stay so).
        self.accepted = self.ext in (".xlsx", ".xls")

    @property
    def checked(self):
        # openpyxl finds no sheets in a Strict package: nothing to compare with there
        return (self.accepted and bool(self.facts) and "error" not in self.facts
                and bool(self.facts.get("sheets")))


def discover(corpus):
    sources = []
    for path in sorted(glob.glob(os.path.join(corpus, "files", "**", "*"), recursive=True)):
        if not os.path.isfile(path) or os.path.splitext(path)[1].lower() not in (".xlsx", ".xlsm", ".xls"):
            continue
        rel = os.path.relpath(path, os.path.join(corpus, "files")).replace(os.sep, "/")
        oracle_path = os.path.join(corpus, "oracle", rel + ".json")
        oracle = None
        if os.path.exists(oracle_path):
            with open(oracle_path, encoding="utf-8") as f:
                oracle = json.load(f)
        sources.append(Source(rel, path, oracle))
    return sources


# --------------------------------------------------------------------------------------------
# Running the command line

class Invocation:
    def __init__(self, args, cwd, timeout):
        self.args = args
        start = time.time()
        try:
            p = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                               env=dict(os.environ, QT_QPA_PLATFORM="offscreen", LANG="C.UTF-8"))
            self.code = p.returncode
            self.out = p.stdout.decode("utf-8", "replace")
            self.err = p.stderr.decode("utf-8", "replace")
            self.timeout = False
        except subprocess.TimeoutExpired as e:
            self.code = None
            self.out = (e.stdout or b"").decode("utf-8", "replace")
            self.err = (e.stderr or b"").decode("utf-8", "replace")
            self.timeout = True
        self.seconds = time.time() - start

    @classmethod
    def combined(cls):
        """Several invocations seen as one: their output lines, the worst exit, the longest time."""
        inv = cls.__new__(cls)
        inv.args, inv.code, inv.out, inv.err, inv.timeout, inv.seconds = [], 0, "", "", False, 0.0
        inv.results = []
        return inv

    def add(self, other):
        self.out += "\n".join(l for l in other.out.splitlines() if '"type":"result"' not in l) + "\n"
        self.err += other.err
        self.code = max(self.code, other.code or 0)
        self.seconds = max(self.seconds, other.seconds)
        r = other.result()
        if r:
            self.results.append(r)

    def result(self):
        if hasattr(self, "results"):
            merged = {"type": "result", "created": [], "modified": []}
            for r in self.results:
                merged["created"] += r.get("created", [])
                merged["modified"] += r.get("modified", [])
            return merged
        for line in reversed(self.out.splitlines()):
            try:
                o = json.loads(line)
            except ValueError:
                continue
            if o.get("type") == "result":
                return o
        return None

    @property
    def crashed(self):
        return self.timeout or (self.code is not None and self.code < 0)

    def describe(self):
        if self.timeout:
            return "timed out"
        if self.code is not None and self.code < 0:
            return "killed by signal %s" % signal.Signals(-self.code).name
        return "exit %s" % self.code


# --------------------------------------------------------------------------------------------
# Comparing cells

def cell_diffs(src_cells, out_cells, keys=None, move=None, limit=3, formats=True):
    """Differences between two cell maps; move(r, c) gives where a source cell went (None: gone
    on purpose)."""
    diffs = []
    for (r, c), s in sorted(src_cells.items() if keys is None else ((k, src_cells[k]) for k in keys)):
        at = (r, c) if move is None else move(r, c)
        if at is None or at[0] > ROW_LIMIT or at[1] > COL_LIMIT:
            continue
        o = out_cells.get(at)
        if o is None:
            o = (None, None, None)
        sv, sf, sn = s
        ov, of, on = o
        if sf and not formats and of is None:
            pass  # values only: a formula leaves its value
        elif sf and at != (r, c):
            pass  # a moved formula's references move with it
        elif sf:
            if of != sf:
                diffs.append("%s formula %r -> %r" % (cell_name(r, c), sf, of if of is not None else ov))
        elif of and sf == "":
            pass  # xlrd shows only a formula's cached value: an .xls cell may hold a formula
        elif not formats and sv and ov and sv[0] == "d" and ov[0] == "n":
            pass  # values only: a date keeps its serial number, not its format
        elif sv != ov and not same_early_date(sv, ov):
            diffs.append("%s value %r -> %r" % (cell_name(r, c), sv, ov if of is None else of))
        elif formats and on is not None and sn != on and not same_format(sn, on):
            diffs.append("%s number format %r -> %r" % (cell_name(r, c), sn, on))
        if len(diffs) >= limit:
            break
    return diffs


# Built-in formats that xlrd and openpyxl spell differently.
FORMAT_ALIASES = {"m/d/yy": "mm-dd-yy", "mm:ss.0": "mmss.0"}


def canonical_format(code):
    code = (code or "General").replace("\\", "").replace('"', "").replace(";", "").lower()
    return FORMAT_ALIASES.get(code, code)


def same_format(a, b):
    return canonical_format(a) == canonical_format(b)


def same_early_date(a, b):
    """Serials before 1900-03-01 (Excel's phantom leap day) are turned into dates one day apart by
    the two readers."""
    if not (a and b and a[0] == "d" and b[0] == "d"):
        return False
    try:
        da, db = datetime.datetime.fromisoformat(a[1]), datetime.datetime.fromisoformat(b[1])
    except ValueError:
        return False
    limit = datetime.datetime(1900, 3, 1)
    return da < limit and db < limit and abs((da - db).total_seconds()) <= 86400


def cell_name(r, c):
    letters = ""
    while c:
        c, rem = divmod(c - 1, 26)
        letters = chr(65 + rem) + letters
    return "%s%d" % (letters, r)


def worksheets(facts):
    return [s for s in facts["sheets"] if s["kind"] != "Chartsheet"]


# --------------------------------------------------------------------------------------------
# The runs

class Finding:
    def __init__(self, rel, run, what):
        self.rel, self.run, self.what = rel, run, what


class Run:
    """One operation with one option set over every workbook. mode: 'inplace' (outputs are the
    sources), 'copy' (outputs are "_副本" copies), 'new' (new files; sources never change),
    'readonly' (nothing written)."""

    def __init__(self, name, op, args, mode, check=None, sources=None, per_file_args=None, group=None):
        self.name, self.op, self.args, self.mode, self.check = name, op, args, mode, check
        self.group = group              # workbooks per invocation; None: all at once
        self.sources = sources          # filter on Source, None: all
        self.per_file_args = per_file_args  # args that depend on the work dir


class Context:
    def __init__(self, cli, pool, verbose):
        self.cli, self.pool, self.verbose = cli, pool, verbose
        self.findings = []
        self.expected = []
        self.passed_known = set()
        self.invocations = 0
        self.pairs = 0

    def fail(self, rel, run, what):
        reason = known_failure(rel, run)
        if reason:
            self.expected.append(Finding(rel, run, what + "  [known: " + reason + "]"))
        else:
            self.findings.append(Finding(rel, run, what))


def execute(ctx, run, sources):
    """Copies the sources into a fresh folder and runs the operation over them (all at once, or in
    groups of run.group); a group whose invocation crashes or hangs is run again one workbook at a
    time to find the workbooks that cause it."""
    work = tempfile.mkdtemp(prefix="run-", dir=ctx.tmp)
    srcdir = os.path.join(work, "src")
    os.mkdir(srcdir)
    copies = {}
    for s in sources:
        dst = os.path.join(srcdir, s.flat)
        shutil.copyfile(s.path, dst)
        copies[s] = dst
    extra = run.per_file_args(work) if run.per_file_args else []
    size = run.group or max(1, len(sources))
    total = Invocation.combined()
    crashed = {}
    for at in range(0, len(sources), size):
        group = sources[at:at + size]
        ctx.invocations += 1
        inv = Invocation([ctx.cli, run.op, "--json"] + run.args + extra + ["--"] + [copies[s] for s in group],
                         work, BATCH_TIMEOUT if len(group) > 1 else FILE_TIMEOUT)
        if inv.crashed and len(group) > 1:
            ctx.fail("*", run.name, "invocation over %d workbooks %s; running them one by one"
                     % (len(group), inv.describe()))
            for s in group:
                shutil.copyfile(s.path, copies[s])
                ctx.invocations += 1
                one = Invocation([ctx.cli, run.op, "--json"] + run.args + extra + ["--", copies[s]], work, FILE_TIMEOUT)
                if one.crashed:
                    crashed[s] = one.describe()
                    ctx.fail(s.rel, run.name, "crash: " + one.describe())
                else:
                    total.add(one)
        elif inv.crashed:
            crashed[group[0]] = inv.describe()
            ctx.fail(group[0].rel, run.name, "crash: " + inv.describe())
        else:
            total.add(inv)
    return work, copies, total, crashed


# ---- checks shared by every run ------------------------------------------------------------

def check_common(ctx, run, sources, copies, inv, crashed, outputs_of):
    """Sources unchanged or rewritten as the mode allows; outputs open; parts kept."""
    result = inv.result() or {}
    modified = set(os.path.normcase(p) for p in result.get("modified", []))
    to_read = []
    for s in sources:
        if s in crashed:
            continue
        copy = copies[s]
        changed = sha1_of(copy) != s.sha1
        if run.mode in ("new", "readonly", "copy") and changed:
            ctx.fail(s.rel, run.name, "the source changed on disk although the operation writes only new files")
        if run.mode == "inplace" and changed and os.path.normcase(copy) not in modified:
            ctx.fail(s.rel, run.name, "the workbook changed on disk but is not reported as modified")
        if run.mode == "inplace" and not changed and os.path.normcase(copy) in modified:
            ctx.fail(s.rel, run.name, "reported as modified but its bytes did not change")
        for out in outputs_of(s):
            to_read.append(out)
    return to_read


def package_kept(ctx, run, s, out_facts):
    if s.facts.get("parts") and out_facts.get("parts") is not None:
        lost = sorted(set(s.facts["parts"]) - set(out_facts["parts"]))
        # parts the writer builds from the cells again (a table of no strings is not written)
        lost = [p for p in lost if p not in ("xl/calcChain.xml", "xl/sharedStrings.xml")]
        if lost:
            ctx.fail(s.rel, run.name, "package parts lost on save: " + ", ".join(lost[:5]))


def compare_books(ctx, run, s, out_path, out_facts, sheet_map=None, cell_check=None):
    """Every source worksheet (mapped to an output sheet by name) keeps its cells."""
    if "error" in out_facts:
        ctx.fail(s.rel, run.name, "output does not open in the independent reader (%s): %s"
                 % (os.path.basename(out_path), out_facts["error"]))
        return
    by_name = {sh["name"].lower(): sh for sh in worksheets(out_facts)}
    if out_facts.get("epoch") != s.facts.get("epoch") and any_dates(s.facts):
        ctx.fail(s.rel, run.name, "date system changed from %s to %s" % (s.facts.get("epoch"), out_facts.get("epoch")))
    for sh in worksheets(s.facts):
        name = sheet_map(sh["name"]) if sheet_map else sh["name"]
        if name is None:
            continue
        o = by_name.get(name.lower())
        if o is None:
            ctx.fail(s.rel, run.name, "sheet %r missing from the output" % sh["name"])
            continue
        if o["state"] != sh["state"]:
            ctx.fail(s.rel, run.name, "sheet %r: state %s -> %s" % (sh["name"], sh["state"], o["state"]))
        if cell_check:
            diffs = cell_check(sh, o)
        else:
            diffs = cell_diffs(sh["cells"], o["cells"])
        if diffs:
            ctx.fail(s.rel, run.name, "sheet %r: %s" % (sh["name"], "; ".join(diffs)))


def any_dates(facts):
    return any(v and v[0] == "d" for sh in facts["sheets"] for (v, f, n) in sh["cells"].values())


# ---- per-operation checks ------------------------------------------------------------------

def inplace_outputs(copies):
    return lambda s: [copies[s]]


def check_inplace(ctx, run, sources, work, copies, inv, crashed, per_book):
    """The saved workbooks: in place (the copies of the sources reported as modified) or, in copy
    mode, the "_副本" files reported as created."""
    check_common(ctx, run, sources, copies, inv, crashed, lambda s: [])
    result = inv.result() or {}
    if run.mode == "copy":
        created = {os.path.basename(p): p for p in result.get("created", [])}
        output = {s: created.get(os.path.splitext(s.flat)[0] + "_副本" + os.path.splitext(s.flat)[1]) for s in sources}
    else:
        modified = set(os.path.normcase(p) for p in result.get("modified", []))
        output = {s: copies[s] if os.path.normcase(copies[s]) in modified else None for s in sources}
    changed = [s for s in sources if s not in crashed and s.checked and output[s]]
    facts = read_many([output[s] for s in changed], ctx.pool)
    for s in changed:
        ctx.pairs += 1
        out = facts[output[s]]
        if "error" in out:
            ctx.fail(s.rel, run.name, "saved workbook does not open in the independent reader: " + out["error"])
            continue
        package_kept(ctx, run, s, out)
        per_book(s, out)
    return changed


def run_sheet_add(ctx, run, sources, work, copies, inv, crashed, new_names, front):
    def per_book(s, out):
        src_names = [sh["name"] for sh in s.facts["sheets"]]
        out_names = [sh["name"] for sh in out["sheets"] if s.ext != ".xls" or sh["kind"] != "Chartsheet"]
        expect = new_names + src_names if front else src_names + new_names
        if out_names != expect:
            ctx.fail(s.rel, run.name, "sheets %r, expected %r" % (out_names, expect))
        compare_books(ctx, run, s, copies[s], out)
        for sh in out["sheets"]:
            if sh["name"] in new_names and sh["cells"]:
                ctx.fail(s.rel, run.name, "new sheet %r is not empty" % sh["name"])
    check_inplace(ctx, run, sources, work, copies, inv, crashed, per_book)


def run_sheet_merge(ctx, run, sources, work, copies, inv, crashed):
    def per_book(s, out):
        names = [sh["name"] for sh in out["sheets"]]
        if names[1:] != [sh["name"] for sh in s.facts["sheets"]] or names[0] != "合并结果":
            ctx.fail(s.rel, run.name, "sheets %r: expected 合并结果 first, then the sheets as they were" % names)
            return
        compare_books(ctx, run, s, copies[s], out)
        merged = out["sheets"][0]["cells"]
        if max([r for (r, c) in merged] or [0]) >= ROW_LIMIT - 1 or max([c for (r, c) in merged] or [0]) >= COL_LIMIT:
            return  # the merged sheet is larger than what was read of it
        # Every text of the first data row of each visible source sheet reaches the merged sheet.
        texts = set(v[1] for (v, f, n) in merged.values() if v and v[0] == "s")
        for sh in worksheets(s.facts):
            if sh["state"] != "visible":
                continue
            rows = sorted(set(r for (r, c) in sh["cells"]))
            if len(rows) < 2:
                continue
            for (r, c), (v, f, n) in sh["cells"].items():
                if r == rows[1] and v and v[0] == "s" and v[1].strip() and v[1] not in texts:
                    ctx.fail(s.rel, run.name, "text %r of sheet %r (%s) is not in the merged sheet" % (v[1], sh["name"], cell_name(r, c)))
                    return
    check_inplace(ctx, run, sources, work, copies, inv, crashed, per_book)


def header_cells(sh, row=1):
    return {c: v[1] for (r, c), (v, f, n) in sh["cells"].items() if r == row and v and v[0] == "s"}


def run_cell_add(ctx, run, sources, work, copies, inv, crashed, anchor, names):
    def per_book(s, out):
        out_sheets = {sh["name"]: sh for sh in out["sheets"]}
        for sh in worksheets(s.facts):
            o = out_sheets.get(sh["name"])
            if o is None:
                ctx.fail(s.rel, run.name, "sheet %r missing" % sh["name"])
                continue
            heads = header_cells(sh)
            at = [c for c, t in heads.items() if t.strip() == anchor]
            if at:
                k = min(at)  # the new columns go right before the anchor column
                move = lambda r, c: (r, c + len(names)) if c >= k else (r, c)
                for i, n in enumerate(names):
                    got = o["cells"].get((1, k + i))
                    if not got or got[0] != ("s", n):
                        ctx.fail(s.rel, run.name, "sheet %r: new column %r not at %s (%r)" % (sh["name"], n, cell_name(1, k + i), got))
            else:
                move = None
            diffs = cell_diffs(sh["cells"], o["cells"], move=move)
            if diffs:
                ctx.fail(s.rel, run.name, "sheet %r: %s" % (sh["name"], "; ".join(diffs)))
    check_inplace(ctx, run, sources, work, copies, inv, crashed, per_book)


def run_cell_clean(ctx, run, sources, work, copies, inv, crashed, transform):
    """transform(text) -> expected text, or None when any text that keeps its visible content is fine."""
    def per_book(s, out):
        out_sheets = {sh["name"]: sh for sh in out["sheets"]}
        for sh in worksheets(s.facts):
            o = out_sheets.get(sh["name"])
            if o is None:
                ctx.fail(s.rel, run.name, "sheet %r missing" % sh["name"])
                continue
            diffs = []
            for (r, c), (v, f, n) in sorted(sh["cells"].items()):
                got = o["cells"].get((r, c), (None, None, None))
                if not f and v and v[0] == "s":
                    want = transform(v[1])
                    have = got[0][1] if got[0] and got[0][0] == "s" else got[0]
                    if f == "" and have == v[1]:
                        continue  # xlrd cannot tell a formula's text result from a text: left alone
                    if want is None:
                        if visible(have if isinstance(have, str) else "") != visible(v[1]):
                            diffs.append("%s text %r -> %r" % (cell_name(r, c), v[1], have))
                    elif have != want and not (want == "" and have is None):
                        diffs.append("%s text %r -> %r (expected %r)" % (cell_name(r, c), v[1], have, want))
                else:
                    diffs += cell_diffs({(r, c): (v, f, n)}, o["cells"])
                if len(diffs) >= 3:
                    break
            if diffs:
                ctx.fail(s.rel, run.name, "sheet %r: %s" % (sh["name"], "; ".join(diffs)))
    check_inplace(ctx, run, sources, work, copies, inv, crashed, per_book)


def visible(text):
    return "".join(ch for ch in (text or "") if not ch.isspace() and ord(ch) >= 32 and ch not in "\u200b\u200c\u200d\u2060\ufeff\u00a0\u3000")


def run_cell_merge(ctx, run, sources, work, copies, inv, crashed, headers):
    """Equal-value runs of the matched columns merged: a cell keeps its value or is emptied below
    an equal value; every other cell keeps its value."""
    def per_book(s, out):
        out_sheets = {sh["name"]: sh for sh in out["sheets"]}
        for sh in worksheets(s.facts):
            o = out_sheets.get(sh["name"])
            if o is None:
                ctx.fail(s.rel, run.name, "sheet %r missing" % sh["name"])
                continue
            matched = set(c for c, t in header_cells(sh).items() if t.strip() in headers)
            diffs = []
            for (r, c), cell in sorted(sh["cells"].items()):
                got = o["cells"].get((r, c))
                if c in matched and r > 1 and got is None:
                    above = sh["cells"].get((r - 1, c))
                    if above and above[:2] == cell[:2]:
                        continue
                diffs += cell_diffs({(r, c): cell}, o["cells"])
                if len(diffs) >= 3:
                    break
            if diffs:
                ctx.fail(s.rel, run.name, "sheet %r: %s" % (sh["name"], "; ".join(diffs)))
    check_inplace(ctx, run, sources, work, copies, inv, crashed, per_book)


def run_cell_split(ctx, run, sources, work, copies, inv, crashed, header):
    """The matched column's pieces go into new columns right of it; cells left of it keep their
    place, cells right of it keep their row and order."""
    def per_book(s, out):
        out_sheets = {sh["name"]: sh for sh in out["sheets"]}
        for sh in worksheets(s.facts):
            o = out_sheets.get(sh["name"])
            if o is None:
                ctx.fail(s.rel, run.name, "sheet %r missing" % sh["name"])
                continue
            at = [c for c, t in header_cells(sh).items() if t.strip() == header]
            if not at:
                diffs = cell_diffs(sh["cells"], o["cells"])
            else:
                k = min(at)
                left = [key for key in sh["cells"] if key[1] < k]
                diffs = cell_diffs(sh["cells"], o["cells"], keys=left)
                # right of the column: the same values in the same order on each row
                for r in sorted(set(r for (r, c) in sh["cells"])):
                    # values only: formulas that moved right have their references moved too
                    want = [sh["cells"][(r, c)][0] for c in range(k + 1, COL_LIMIT + 1) if (r, c) in sh["cells"] and not sh["cells"][(r, c)][1]]
                    have = [o["cells"][(r, c)][0] for c in range(k + 1, COL_LIMIT + 1) if (r, c) in o["cells"] and not o["cells"][(r, c)][1]]
                    if want and have[-len(want):] != want:
                        diffs.append("row %d right of the split column: %r -> %r" % (r, want[:3], have[-len(want):][:3]))
                        break
            if diffs:
                ctx.fail(s.rel, run.name, "sheet %r: %s" % (sh["name"], "; ".join(diffs[:3])))
    check_inplace(ctx, run, sources, work, copies, inv, crashed, per_book)


def created_of(inv):
    return (inv.result() or {}).get("created", [])


def copied_keys(cells):
    """Cells whose copy into another workbook is compared: a formula that names something not
    copied with it (another sheet, a table, a defined name) is written as its cached value, which
    openpyxl reading formulas cannot see; plain formulas are compared as text."""
    return [k for k, (v, f, n) in cells.items() if not f or re.fullmatch(r"=[-+*/^&(),.:$%<>= 0-9A-Z\"]*", f)
            and not re.search(r"[A-Z]{4,}\d|[A-Z]+\d+[A-Z]", f)]


def placed_diffs(src_cells, out_cells, formats=True):
    """Differences of a block copied to the top left of a new sheet: the copy starts at A1 with the
    source's used area, which may begin above or left of its first value (formatted blanks), so
    the offset is found from the first value; formulas are compared only where nothing moved."""
    keys = copied_keys(src_cells)
    if not keys:
        return []
    first = min(keys)
    fv = src_cells[first][0]
    # by value alone: xlrd marks every cell's formula as unknown (""), openpyxl a plain value as None
    offsets = [(0, 0)] + [(first[0] - r, first[1] - c) for (r, c), o in out_cells.items() if o[0] == fv][:6]
    best = None
    for dr, dc in offsets:
        if dr < 0 or dc < 0:
            continue
        if (dr, dc) == (0, 0):
            d = cell_diffs(src_cells, out_cells, keys=keys, formats=formats)
        else:
            moved = [k for k in keys if not src_cells[k][1]]
            d = cell_diffs(src_cells, out_cells, keys=moved, formats=formats, move=lambda r, c: (r - dr, c - dc))
        if best is None or len(d) < len(best):
            best = d
        if not d:
            break
    return best


def run_book_split(ctx, run, sources, work, copies, inv, crashed):
    check_common(ctx, run, sources, copies, inv, crashed, lambda s: [])
    created = created_of(inv)
    by_book = {}
    out_root = os.path.join(work, "out")
    for path in created:
        rel = os.path.relpath(path, out_root)
        by_book.setdefault(rel.split(os.sep)[0], []).append(path)
    facts = read_many(created, ctx.pool)
    for s in sources:
        if s in crashed or not s.checked:
            continue
        stem = os.path.splitext(s.flat)[0]
        outs = by_book.get(stem, [])
        out_sheets = {}
        for p in outs:
            f = facts[p]
            if "error" in f:
                ctx.fail(s.rel, run.name, "piece %s does not open: %s" % (os.path.basename(p), f["error"]))
                continue
            for sh in f["sheets"]:
                out_sheets[sh["name"].lower()] = sh
            if len(f["sheets"]) != 1:
                ctx.fail(s.rel, run.name, "piece %s holds %d sheets" % (os.path.basename(p), len(f["sheets"])))
            if f.get("epoch") != s.facts.get("epoch") and any_dates(s.facts):
                ctx.fail(s.rel, run.name, "date system changed from %s to %s" % (s.facts.get("epoch"), f.get("epoch")))
        ctx.pairs += 1
        with_data = [sh for sh in worksheets(s.facts) if sh["cells"]]
        if len(with_data) < 2 and not outs:
            continue  # a workbook of one sheet is not split
        for sh in with_data:
            o = out_sheets.get(sh["name"].lower())
            if o is None:
                ctx.fail(s.rel, run.name, "no piece for sheet %r" % sh["name"])
                continue
            diffs = placed_diffs(sh["cells"], o["cells"], formats="--no-keep-format" not in run.args)
            if diffs:
                ctx.fail(s.rel, run.name, "sheet %r: %s" % (sh["name"], "; ".join(diffs)))


def plan_entries(inv):
    out = []
    for line in inv.out.splitlines():
        try:
            o = json.loads(line)
        except ValueError:
            continue
        if o.get("type") == "plan":
            out.append(o)
    return out


def run_book_merge(ctx, run, sources, work, copies, inv, crashed):
    check_common(ctx, run, sources, copies, inv, crashed, lambda s: [])
    created = created_of(inv)
    if len(created) != 1:
        errors = [l for l in inv.out.splitlines() if '"Error"' in l]
        ctx.fail("*", run.name, "expected one merged workbook, got %r (%s) %s" % (created, inv.describe(), " ".join(errors)[:300]))
        return
    out = read_facts(created[0])
    if "error" in out:
        ctx.fail("*", run.name, "merged workbook does not open: " + out["error"])
        return
    out_sheets = {sh["name"].lower(): sh for sh in worksheets(out)}
    # Where each source sheet went, as the plan says.
    target = {}
    for e in plan_entries(inv):
        cols = e["cols"]
        if e.get("action") == 0:
            target[(cols.get("源工作簿"), cols.get("源工作表"))] = cols.get("目标工作表")
    for s in sources:
        if s in crashed or not s.checked:
            continue
        ctx.pairs += 1
        for sh in worksheets(s.facts):
            name = target.get((s.flat, sh["name"]))
            if name is None:
                if sh["cells"]:
                    ctx.fail(s.rel, run.name, "sheet %r with data is not in the plan" % sh["name"])
                continue
            o = out_sheets.get(name.lower())
            if o is None:
                ctx.fail(s.rel, run.name, "sheet %r (planned as %r) missing from the merged workbook" % (sh["name"], name))
                continue
            diffs = cell_diffs(sh["cells"], o["cells"], keys=copied_keys(sh["cells"]))
            if diffs:
                ctx.fail(s.rel, run.name, "sheet %r (merged as %r): %s" % (sh["name"], o["name"], "; ".join(diffs)))
            if o["state"] != sh["state"]:
                ctx.fail(s.rel, run.name, "sheet %r: state %s -> %s" % (sh["name"], sh["state"], o["state"]))


def row_tuple(cells, r):
    return tuple((c, v[:2]) for (rr, c), v in sorted(cells.items()) if rr == r)


def sheet_rows(sh):
    return sorted(set(r for (r, c) in sh["cells"]))


def run_sheet_split(ctx, run, sources, work, copies, inv, crashed, chunk):
    """Pieces of one sheet each (the used area pasted at A1, the header rows copied on top): every
    piece opens, keeps the date system, and holds only values of its source sheet (formulas that
    name other sheets aside); by rows, the pieces of a sheet hold all its values."""
    check_common(ctx, run, sources, copies, inv, crashed, lambda s: [])
    created = created_of(inv)
    by_stem = {os.path.splitext(os.path.basename(p))[0]: p for p in created}
    pieces = {}  # (book, sheet) -> [path, ...] in plan order
    for e in plan_entries(inv):
        cols = e["cols"]
        path = by_stem.get(cols.get("输出文件"))
        if e.get("action") == 0 and path:
            pieces.setdefault((cols.get("源工作簿"), cols.get("源工作表")), []).append(path)
    wanted = []
    for key, paths in pieces.items():
        wanted += paths[:8]
    facts = read_many(wanted, ctx.pool)
    kept = "--no-keep-format" not in run.args  # values only: a date is left as its serial number
    values = lambda cells: set(v for (v, f, n) in cells.values() if v and not f and (kept or v[0] not in ("d", "n")))
    for s in sources:
        if s in crashed or not s.checked:
            continue
        ctx.pairs += 1
        for sh in worksheets(s.facts):
            paths = pieces.get((s.flat, sh["name"]), [])
            src_values = values(sh["cells"])
            complete = sh["complete"]  # not the last sampled row: an empty row may end the sample
            seen = set()
            for p in paths[:8]:
                f = facts[p]
                if "error" in f:
                    ctx.fail(s.rel, run.name, "piece %s does not open: %s" % (os.path.basename(p), f["error"]))
                    break
                if len(f["sheets"]) != 1:
                    ctx.fail(s.rel, run.name, "piece %s holds %d sheets" % (os.path.basename(p), len(f["sheets"])))
                if f.get("epoch") != s.facts.get("epoch") and any_dates(s.facts):
                    ctx.fail(s.rel, run.name, "date system changed from %s to %s" % (s.facts.get("epoch"), f.get("epoch")))
                    break
                if chunk and not f["sheets"][0]["cells"]:
                    ctx.fail(s.rel, run.name, "piece %s holds no cell (a used area taken from a stale dimension?)"
                             % os.path.basename(p))
                    break
                got = values(f["sheets"][0]["cells"])
                seen |= got
                # formulas may be written as their cached values, which openpyxl reading formulas
                # cannot see in the source
                has_formulas = any(f for (v, f, n) in sh["cells"].values())
                strange = [] if has_formulas else [
                    v for v in got if v not in src_values and not (v[0] == "d" and any(same_early_date(v, w) for w in src_values))]
                if complete and strange:
                    ctx.fail(s.rel, run.name, "piece %s holds values its sheet %r does not: %r"
                             % (os.path.basename(p), sh["name"], sorted(map(str, strange))[:3]))
                    break
            if chunk and complete and paths and len(paths) <= 8:
                lost = [v for v in src_values if v not in seen]
                if lost:
                    ctx.fail(s.rel, run.name, "sheet %r: values in no piece: %r" % (sh["name"], sorted(map(str, lost))[:3]))


def run_book_add(ctx, run, sources, work, copies, inv, crashed, template):
    created = created_of(inv)
    if len(created) != 3:
        ctx.fail(template.rel, run.name, "expected 3 new workbooks, got %d (%s)" % (len(created), inv.describe()))
    for p in created:
        out = read_facts(p)
        ctx.pairs += 1
        compare_books(ctx, run, template, p, out)
    if sha1_of(copies[template]) != template.sha1:
        ctx.fail(template.rel, run.name, "the template changed on disk")


def made_dir(path):
    os.makedirs(path, exist_ok=True)
    return path


def run_pdf(ctx, run, sources, work, copies, inv, crashed):
    check_common(ctx, run, sources, copies, inv, crashed, lambda s: [])
    if not created_of(inv):
        ctx.fail("*", run.name, "no PDF written (%s)" % " ".join(l for l in inv.out.splitlines() if '"Error"' in l)[:300])
    for p in created_of(inv):
        ctx.pairs += 1
        with open(p, "rb") as f:
            if not f.read(5) == b"%PDF-":
                ctx.fail(os.path.basename(p), run.name, "output is not a PDF")


def run_search(ctx, run, sources, work, copies, inv, crashed, keyword):
    check_common(ctx, run, sources, copies, inv, crashed, lambda s: [])
    hits = {}
    for line in inv.out.splitlines():
        try:
            o = json.loads(line)
        except ValueError:
            continue
        if o.get("type") == "hit":
            hits.setdefault(os.path.basename(o.get("book", "")), set()).add((o.get("sheet"), o.get("row"), o.get("col")))
    for s in sources:
        if s in crashed or not s.checked:
            continue
        ctx.pairs += 1
        found = hits.get(s.flat, set())
        for sh in worksheets(s.facts):
            for (r, c), (v, f, n) in sh["cells"].items():
                if not f and v and v[0] == "s" and keyword.lower() in v[1].lower():
                    if not any(h[0] == sh["name"] and h[1] in (r, r - 1) and h[2] in (c, c - 1) for h in found):
                        ctx.fail(s.rel, run.name, "text %r at %s!%s not found by the search" % (v[1][:40], sh["name"], cell_name(r, c)))
                        break


# --------------------------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("cli")
    ap.add_argument("corpus")
    ap.add_argument("--only", default="")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("-v", "--verbose", action="store_true")
    ap.add_argument("--cache", default="", help="file keeping what the reader saw in each source")
    a = ap.parse_args()
    a.corpus = os.environ.get("TABULYX_CORPUS") or a.corpus
    if not os.path.isdir(os.path.join(a.corpus, "files")):
        print("SKIP: no corpus at %s (set TABULYX_CORPUS)" % a.corpus)
        return SKIP
    try:
        import openpyxl, xlrd  # noqa: F401
    except ImportError as e:
        print("SKIP: python3 without openpyxl/xlrd (%s)" % e)
        return SKIP
    started = time.time()
    sources = discover(a.corpus)
    pool = multiprocessing.Pool(a.jobs)
    ctx = Context(os.path.abspath(a.cli), pool, a.verbose)
    ctx.tmp = tempfile.mkdtemp(prefix="tabulyx-corpus-ops-")
    try:
        for s in sources:
            s.sha1 = sha1_of(s.path)
        readable = [s for s in sources if s.readable]
        cache = load_cache(a.cache)
        todo = [s.path for s in readable if s.sha1 not in cache]
        facts = read_many(todo, pool)
        for s in readable:
            s.facts = cache.get(s.sha1) or facts[s.path]
            cache[s.sha1] = s.facts
        save_cache(a.cache, cache)
        t_read = time.time() - started
        runs = plan_runs(ctx, sources)
        only = set(x for x in a.only.split(",") if x)
        ctx.ran_all = not only
        for run, fn in runs:
            if only and run.name not in only and run.op not in only:
                continue
            t0 = time.time()
            use = [s for s in sources if (run.sources is None or run.sources(s))]
            work, copies, inv, crashed = execute(ctx, run, use)
            fn(ctx, run, use, work, copies, inv, crashed)
            shutil.rmtree(work, ignore_errors=True)
            print("%-24s %3d workbooks  %5.1fs  slowest invocation %5.1fs  %s" % (run.name, len(use), time.time() - t0, inv.seconds, inv.describe()))
            sys.stdout.flush()
        if not only or "broken" in only:
            check_broken(ctx, sources)
    finally:
        pool.close()
        shutil.rmtree(ctx.tmp, ignore_errors=True)
    report(ctx, sources, time.time() - started, t_read)
    return 1 if ctx.findings else 0


# What the independent readers saw in the sources, by content hash, so that a second run reads
# only the workbooks that changed. The key includes what decides the facts.
CACHE_KEY = "v5-%d-%d" % (ROW_LIMIT, COL_LIMIT)


def load_cache(path):
    if not path or not os.path.exists(path):
        return {}
    try:
        with open(path, "rb") as f:
            data = pickle.load(f)
        return data.get(CACHE_KEY, {}) if isinstance(data, dict) else {}
    except Exception:
        return {}


def save_cache(path, cache):
    if path:
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            pickle.dump({CACHE_KEY: cache}, f)
        os.replace(tmp, path)


def check_broken(ctx, sources):
    """Workbooks broken on purpose: each operation that reads workbooks says why and exits nonzero."""
    work = tempfile.mkdtemp(prefix="broken-", dir=ctx.tmp)
    for s in sources:
        if not s.broken:
            continue
        dst = os.path.join(work, s.flat)
        for op, args in (("cell-clean", []), ("book-split", ["--out-dir-mode", "1", "--out-dir", os.path.join(work, "out")]),
                         ("search", ["--keyword", "a"])):
            shutil.copyfile(s.path, dst)
            ctx.invocations += 1
            inv = Invocation([ctx.cli, op] + args + ["--", dst], work, FILE_TIMEOUT)
            name = "broken:" + op
            if inv.crashed:
                ctx.fail(s.rel, name, "crash: " + inv.describe())
            elif inv.code == 0:
                ctx.fail(s.rel, name, "exit 0 on a broken workbook")
            elif not inv.err.strip() and not inv.out.strip():
                ctx.fail(s.rel, name, "failed without a message")
            elif sha1_of(dst) != s.sha1:
                ctx.fail(s.rel, name, "the broken workbook was rewritten")


def plan_runs(ctx, sources):
    """The runs: two or three representative option sets per operation."""
    # Header texts of the corpus, for the operations that find columns by header.
    counts = {}
    for s in sources:
        if s.facts and "error" not in s.facts:
            for sh in worksheets(s.facts)[:1]:
                for c, t in header_cells(sh).items():
                    t = t.strip()
                    if t and "\n" not in t and len(t) < 40:
                        counts[t] = counts.get(t, 0) + 1
    common = [t for t, n in sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))]
    split_header = common[0] if common else "Name"
    merge_headers = common[:30]
    template = next(s for s in sources if s.facts and "error" not in s.facts and s.ext == ".xlsx"
                    and sum(len(sh["cells"]) for sh in s.facts["sheets"]) > 20)
    inplace = ["--save-mode", "0", "--no-backup"]
    ws = ["--no-trim", "--no-remove-line-breaks", "--no-remove-invisible"]
    R = Run
    return [
        (R("book-add/template", "book-add", ["--template", template.path, "--count", "3", "--prefix", "新簿"], "new",
           sources=lambda s: s is template, per_file_args=lambda w: ["--dir", os.path.join(w, "out")]),
         lambda c, r, u, w, cp, i, cr: run_book_add(c, r, u, w, cp, i, cr, template)),
        (R("book-merge/default", "book-merge", [], "new", sources=lambda s: s.readable,
           per_file_args=lambda w: ["--target-file", os.path.join(w, "merged.xlsx")]), run_book_merge),
        (R("book-split/one-dir", "book-split", ["--out-dir-mode", "1", "--per-source-sub-dir"], "new",
           per_file_args=lambda w: ["--out-dir", os.path.join(w, "out")]), run_book_split),
        (R("book-split/xlsx", "book-split", ["--out-dir-mode", "1", "--per-source-sub-dir", "--out-ext", "1", "--no-keep-format"], "new",
           per_file_args=lambda w: ["--out-dir", os.path.join(w, "out")]), run_book_split),
        (R("sheet-add/end", "sheet-add", ["--count", "2", "--prefix", "新表"] + inplace, "inplace"),
         lambda c, r, u, w, cp, i, cr: run_sheet_add(c, r, u, w, cp, i, cr, ["新表1", "新表2"], False)),
        (R("sheet-add/front-typed", "sheet-add", ["--name-mode", "2", "--fixed-names", "甲\n乙", "--insert-pos", "1"] + inplace, "inplace"),
         lambda c, r, u, w, cp, i, cr: run_sheet_add(c, r, u, w, cp, i, cr, ["甲", "乙"], True)),
        (R("sheet-merge/default", "sheet-merge", inplace, "inplace"), run_sheet_merge),
        # Pieces of 100 rows from the workbooks up to 5,000 rows, of 20,000 rows from the larger
        # ones (up to a million rows), so that no run writes thousands of files.
        (R("sheet-split/rows", "sheet-split", ["--split-mode", "0", "--chunk-rows", "100"], "new",
           sources=lambda s: s.max_rows <= 5000, per_file_args=lambda w: ["--out-dir", os.path.join(w, "out")]),
         lambda c, r, u, w, cp, i, cr: run_sheet_split(c, r, u, w, cp, i, cr, 100)),
        (R("sheet-split/rows-large", "sheet-split", ["--split-mode", "0", "--chunk-rows", "20000", "--no-keep-format"], "new",
           sources=lambda s: s.max_rows > 5000, per_file_args=lambda w: ["--out-dir", os.path.join(w, "out")], group=1),
         lambda c, r, u, w, cp, i, cr: run_sheet_split(c, r, u, w, cp, i, cr, 20000)),
        (R("sheet-split/group", "sheet-split", ["--split-mode", "1", "--group-col", "0"], "new",
           sources=lambda s: s.max_rows <= 150, per_file_args=lambda w: ["--out-dir", os.path.join(w, "out")], group=25),
         lambda c, r, u, w, cp, i, cr: run_sheet_split(c, r, u, w, cp, i, cr, 0)),
        (R("cell-add/after-anchor", "cell-add", ["--fixed-names", "新列甲\n新列乙", "--anchor-header", split_header] + inplace, "inplace"),
         lambda c, r, u, w, cp, i, cr: run_cell_add(c, r, u, w, cp, i, cr, split_header, ["新列甲", "新列乙"])),
        (R("cell-merge/runs", "cell-merge", ["--target-headers", "\n".join(merge_headers), "--header-miss", "1"] + inplace, "inplace"),
         lambda c, r, u, w, cp, i, cr: run_cell_merge(c, r, u, w, cp, i, cr, set(merge_headers))),
        (R("cell-split/delimiter", "cell-split", ["--source-header", split_header, "--delimiter", " "] + inplace, "inplace"),
         lambda c, r, u, w, cp, i, cr: run_cell_split(c, r, u, w, cp, i, cr, split_header)),
        (R("cell-clean/whitespace", "cell-clean", inplace, "inplace"),
         lambda c, r, u, w, cp, i, cr: run_cell_clean(c, r, u, w, cp, i, cr, lambda t: None)),
        (R("cell-clean/replace", "cell-clean", ws + ["--replace-enabled", "--find-text", "e", "--replace-with", "E", "--match-case"] + inplace, "inplace"),
         lambda c, r, u, w, cp, i, cr: run_cell_clean(c, r, u, w, cp, i, cr, lambda t: t.replace("e", "E"))),
        (R("cell-clean/copy-upper", "cell-clean", ws + ["--case-mode", "1", "--save-mode", "1"], "copy"),
         lambda c, r, u, w, cp, i, cr: run_cell_clean_copy(c, r, u, w, cp, i, cr)),
        (R("search/contains", "search", ["--keyword", "total", "--max-results", "0"], "readonly"),
         lambda c, r, u, w, cp, i, cr: run_search(c, r, u, w, cp, i, cr, "total")),
        (R("pdf/per-book", "pdf", [], "new", sources=lambda s: s.readable and os.path.getsize(s.path) < 200000,
           per_file_args=lambda w: ["--output-dir", made_dir(os.path.join(w, "pdf"))]), run_pdf),
    ]


def run_cell_clean_copy(ctx, run, sources, work, copies, inv, crashed):
    # Upper case of ASCII letters only (other letters are never changed by the rule).
    run_cell_clean(ctx, run, sources, work, copies, inv, crashed,
                   lambda t: "".join(chr(ord(ch) - 32) if "a" <= ch <= "z" else ch for ch in t))


def report(ctx, sources, seconds, t_read):
    by_class = {}
    for f in ctx.findings:
        by_class.setdefault(f.run, []).append(f)
    print()
    print("corpus: %d workbooks (%d readable by openpyxl/xlrd, %d broken on purpose); %d invocations; "
          "%d workbook x operation pairs checked; sources read in %.1fs; total %.1fs"
          % (len(sources), sum(1 for s in sources if s.readable), sum(1 for s in sources if s.broken),
             ctx.invocations, ctx.pairs, t_read, seconds))
    for f in ctx.expected:
        print("XFAIL %-24s %s: %s" % (f.run, f.rel, f.what))
    hit = set((f.rel, f.run) for f in ctx.expected)
    used = set()
    for pattern, run_pattern, reason in KNOWN_FAILURES:
        if any(fnmatch.fnmatch(rel, pattern) and fnmatch.fnmatch(run, run_pattern) for (rel, run) in hit):
            used.add((pattern, run_pattern))
    for pattern, run_pattern, reason in KNOWN_FAILURES:
        if (pattern, run_pattern) not in used and ctx.ran_all:
            print("XPASS %-24s %s: listed as a known failure but passed; remove the entry" % (run_pattern, pattern))
    for f in ctx.findings:
        print("FAIL  %-24s %s: %s" % (f.run, f.rel, f.what))
    print("%d unexpected failures, %d expected" % (len(ctx.findings), len(ctx.expected)))


if __name__ == "__main__":
    sys.exit(main())
