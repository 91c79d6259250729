#!/usr/bin/python3
"""The peer of the search benchmark: openpyxl in read-only mode doing the same search over the
values of every cell (contains without regard to case, or a regular expression without regard to
case). Usage: search_peer.py contains|regex KEYWORD FILE...   Prints "hits=N"."""

import re
import sys

import openpyxl


def main():
    mode, keyword, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    if mode == "regex":
        pattern = re.compile(keyword, re.IGNORECASE)
        test = lambda text: pattern.search(text) is not None
    else:
        wanted = keyword.upper()
        test = lambda text: wanted in text.upper()
    hits = 0
    for path in files:
        book = openpyxl.load_workbook(path, read_only=True, data_only=True)
        for sheet in book.worksheets:
            for row in sheet.iter_rows(values_only=True):
                for value in row:
                    if value is not None and test(str(value)):
                        hits += 1
        book.close()
    print("hits=%d" % hits)


if __name__ == "__main__":
    main()
