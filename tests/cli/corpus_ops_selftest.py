#!/usr/bin/env python3
"""The corpus check's own comparisons, on small workbooks built here: a wrong comparison there
reports sound outputs as faults (or hides real ones) over the whole corpus."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpus_ops as co  # noqa: E402


class PlacedCopy(unittest.TestCase):
    def test_block_moved_to_a1_is_found_whatever_reader_read_the_source(self):
        # A sheet whose only value sits in A12, pasted at A1 of the new workbook. xlrd marks an
        # .xls cell's formula as unknown (""), openpyxl a plain value's as None.
        for formula_mark in ("", None):
            src = {(12, 1): (("n", 42.0), formula_mark, "General"), (13, 2): (("s", "x"), formula_mark, "General")}
            out = {(1, 1): (("n", 42.0), None, "General"), (2, 2): (("s", "x"), None, "General")}
            self.assertEqual(co.placed_diffs(src, out, formats=False), [], formula_mark)
            # a value that really moved elsewhere is still reported
            wrong = {(1, 1): (("n", 42.0), None, "General"), (2, 3): (("s", "x"), None, "General")}
            self.assertTrue(co.placed_diffs(src, wrong, formats=False), formula_mark)


class SampleCompleteness(unittest.TestCase):
    def facts(self, rows):
        import openpyxl
        wb = openpyxl.Workbook()
        ws = wb.active
        for r, c, v in rows:
            ws.cell(row=r, column=c, value=v)
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "w.xlsx")
            wb.save(path)
            facts = co.read_facts(path)
        self.assertNotIn("error", facts)
        return facts["sheets"][0]

    def test_values_past_the_sample_make_it_incomplete(self):
        limit, cols = co.ROW_LIMIT, co.COL_LIMIT
        cases = [
            ("small sheet", [(1, 1, "a"), (limit, cols, 1)], True),
            # the sample ends on an empty row: its last row says nothing about the rest
            ("empty row at the limit", [(r, 1, r) for r in range(1, limit)] + [(limit + 5, 1, "late")], False),
            ("value right of the sample", [(1, 1, "a"), (3, cols + 1, "wide")], False),
            ("formatted blanks only past the sample", [(1, 1, "a"), (limit + 1, 1, None)], True),
        ]
        for name, rows, complete in cases:
            self.assertEqual(self.facts(rows)["complete"], complete, name)


if __name__ == "__main__":
    try:
        import openpyxl, xlrd  # noqa: F401
    except ImportError as e:
        print("SKIP: python3 without openpyxl/xlrd (%s)" % e)
        sys.exit(co.SKIP)
    unittest.main()
