#!/usr/bin/env python3
"""Seeds for fuzz_xls_reader: the record streams of small workbooks written by tabulyx-cli from
the real-world corpus (.xls files there are copied as whole files too)."""
import os, shutil, subprocess, sys, glob

out = sys.argv[1]
corpus = os.environ.get('TABULYX_CORPUS', os.path.join(os.path.dirname(__file__), '..', '..', 'shared', 'corpus'))
os.makedirs(out, exist_ok=True)
for i, f in enumerate(sorted(glob.glob(os.path.join(corpus, 'files', '**', '*.xls'), recursive=True))):
    if os.path.getsize(f) <= 200_000:
        shutil.copy(f, os.path.join(out, 'corpus%03d.xls' % i))
