#!/usr/bin/env python3
"""Writes the first-order table of a bench/conll2000 run into the
documentation: between the lines "<!-- bench-table begin -->" and
"<!-- bench-table end -->" of docs/performance.md and of README.md, the same
text in both (a test checks that they agree), dated, with the commit of the
checkout that ran.

Usage: publish_tables.py OUT ROOT
"""
import datetime
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report  # noqa: E402
import scaling_report  # noqa: E402

BEGIN, END = "<!-- bench-table begin -->\n", "<!-- bench-table end -->"
SCALING_BEGIN, SCALING_END = "<!-- scaling-table begin -->\n", "<!-- scaling-table end -->"


def row(r):
    name = "CRFsuite"
    if r.system == "brisko":
        name = "brisko crf, -f 1" if r.section == "sparse" else "brisko crf"
    return (f"| {name} | {r.threads} | {r.iterations} | {r.train_s:.1f} s | {r.s_per_iter:.3f} | "
            f"{r.before_s:.1f} / {r.after_s:.1f} s | {r.rss_mib:,.0f} MiB | {r.tag_s:.2f} s | "
            f"{100 * r.accuracy:.2f} % | {100 * r.f1:.2f} |")


def table(runs, root):
    commit = subprocess.run(["git", "-C", root, "rev-parse", "--short", "HEAD"], capture_output=True,
                            text=True).stdout.strip() or "unknown"
    today = datetime.date.today().isoformat()
    lines = [f"Run of `make bench` recorded on {today} (commit {commit}).", "",
             "| | threads | iterations | training | s/iteration | before / after the iterations | "
             "peak memory | tagging test.tsv | token accuracy | chunk F1 |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    lines += [row(r) for r in runs]
    return "\n".join(lines) + "\n"


def replace_between(path, text, begin=BEGIN, end=END):
    with open(path, encoding="utf-8") as f:
        doc = f.read()
    if begin not in doc:
        return False
    b = doc.index(begin) + len(begin)
    e = doc.index(end, b)
    with open(path, "w", encoding="utf-8") as f:
        f.write(doc[:b] + text + doc[e:])
    return True


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    out, root = argv
    runs = []
    with open(os.path.join(out, "runs.tsv")) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) == 5 and fields[3] in ("first", "sparse"):
                runs.append(report.Run(out, *fields))
    text = table(runs, root)
    scaling = scaling_report.scaling_table(scaling_report.training_rows(out), scaling_report.tagging_runs(out))
    scaling_text = "\n".join(scaling) + "\n"
    for doc in ("docs/performance.md", "README.md"):
        replace_between(os.path.join(root, doc), text)
        print(f"table written into {doc}")
        if len(scaling) > 2 and replace_between(os.path.join(root, doc), scaling_text, SCALING_BEGIN,
                                                SCALING_END):
            print(f"scaling tables written into {doc}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
