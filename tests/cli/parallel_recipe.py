#!/usr/bin/env python3
"""The GNU parallel recipe of docs/parallel.md, run as written over copies of the corpus's
workbooks: its gathered summary, result lists and the files it leaves must equal those of one
tabulyx-cli run over all the files at once.

usage: parallel_recipe.py CLI GATHER_SCRIPT CORPUS_DIR     exit 0 same; 1 differs; 77 skipped
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77

# (name, operation and options)
RUNS = [
    ("cell-clean in place", "cell-clean --text-to-number"),
    ("book-split beside the sources", "book-split"),
]


def copy_corpus(corpus, folder):
    os.makedirs(folder)
    for root, _, names in os.walk(os.path.join(corpus, "files")):
        for n in sorted(names):
            if n.lower().endswith((".xlsx", ".xls")):
                rel = os.path.relpath(os.path.join(root, n), os.path.join(corpus, "files"))
                shutil.copyfile(os.path.join(root, n), os.path.join(folder, rel.replace(os.sep, "__")))


def snapshot(folder):
    files = {}
    for root, _, names in os.walk(folder):
        for n in names:
            with open(os.path.join(root, n), "rb") as f:
                files[os.path.relpath(os.path.join(root, n), folder)] = f.read()
    return files


def normalised(summary, folder):
    text = json.dumps({k: v for k, v in summary.items() if k != "jobs"}, ensure_ascii=False, sort_keys=True)
    return json.loads(text.replace(folder, "<D>"))


def main(argv):
    cli, gather, corpus = argv[1], os.path.abspath(argv[2]), argv[3]
    if not os.path.isdir(os.path.join(corpus, "files")):
        print("SKIP: no corpus at %s" % corpus)
        return SKIP
    if not shutil.which("parallel"):
        print("SKIP: GNU parallel not installed (scripts/setup installs it)")
        return SKIP
    env = dict(os.environ, PATH=os.path.dirname(os.path.abspath(cli)) + os.pathsep + os.environ["PATH"],
               QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8")
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "source")
        copy_corpus(corpus, source)
        for k, (name, operation) in enumerate(RUNS):
            one, split = os.path.join(tmp, "one%d" % k), os.path.join(tmp, "split%d" % k)
            shutil.copytree(source, os.path.join(one, "books"))
            shutil.copytree(source, os.path.join(split, "books"))
            # One run over every file.
            files = sorted(os.path.join(one, "books", n) for n in os.listdir(os.path.join(one, "books")))
            with open(os.path.join(one, "all.jsonl"), "wb") as out:
                subprocess.run(["tabulyx-cli", "--jobs", "1"] + operation.split() + ["--json"] + files,
                               stdout=out, env=env, timeout=1200)
            whole = json.loads(subprocess.run([gather, os.path.join(one, "all.jsonl")], capture_output=True,
                                              env=env, timeout=60).stdout)
            # The recipe: jobs of 20 workbooks, two at a time, one file of JSON lines per job.
            script = ("mkdir -p results && find books -type f \\( -iname '*.xlsx' -o -iname '*.xls' \\) -print0 | "
                      "sort -zu | parallel -0 -j 2 -N 20 --joblog jobs.log "
                      "'tabulyx-cli --jobs 1 %s --json {} > results/{#}.jsonl'; "
                      "%s --joblog jobs.log results/*.jsonl > summary.json" % (operation, gather))
            subprocess.run(["bash", "-c", script], cwd=split, env=env, timeout=1200)
            with open(os.path.join(split, "summary.json"), encoding="utf-8") as f:
                gathered = json.load(f)
            problems = []
            a, b = normalised(whole, one), normalised(gathered, split)
            # Relative paths in the recipe, absolute in the one run: compare by name in the folder.
            for summary in (a, b):
                for key in ("created", "modified"):
                    summary[key] = [p.replace("<D>/", "").replace(os.path.abspath(split) + "/", "") for p in summary[key]]
            if gathered["unfinished"]:
                problems.append("unfinished jobs: %s" % gathered["unfinished"])
            for key in ("counters", "created", "modified"):
                if a[key] != b[key]:
                    problems.append("%s differ:\n  one run: %s\n  parallel: %s" % (key, a[key], b[key]))
            if not a["modified"] and not a["created"]:
                problems.append("the run changed nothing")
            left_one, left_split = snapshot(os.path.join(one, "books")), snapshot(os.path.join(split, "books"))
            if set(left_one) != set(left_split):
                problems.append("files differ: %s" % sorted(set(left_one) ^ set(left_split))[:10])
            else:
                changed = [n for n in left_one if left_one[n] != left_split[n]]
                if changed:
                    problems.append("contents differ: %s" % changed[:10])
            print("%-32s %s (%d jobs, counters %s)" % (name, "FAIL" if problems else "ok", gathered["jobs"],
                                                      gathered["counters"]))
            for p in problems:
                print("  " + p)
            failures += bool(problems)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
