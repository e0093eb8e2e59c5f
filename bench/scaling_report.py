#!/usr/bin/env python3
"""Prints the thread-scaling tables of a bench/conll2000 run.

Usage: scaling_report.py OUT [--markdown]

OUT/scaling-runs.tsv lists the training runs, one a line: name, space (dense
or sparse), threads; each left NAME-train.log (stamped lines) and
NAME-train.time (/usr/bin/time -v). OUT/tagging-scaling.tsv lists the tagging
runs: threads, fastest wall seconds, tokens, and whether the result file and
the printed figures were byte-identical to one thread's.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from report import peak_rss_mib, read_log  # noqa: E402

ITERATION_LINE = re.compile(r"^iter: ")


def seconds_per_iteration(log):
    stamps = [t for t, text in log if ITERATION_LINE.match(text)]
    return (stamps[-1] - stamps[0]) / (len(stamps) - 1) if len(stamps) > 1 else float("nan")


def training_rows(out):
    path = os.path.join(out, "scaling-runs.tsv")
    rows = {}
    if not os.path.exists(path):
        return rows
    with open(path) as f:
        for line in f:
            if not line.strip():
                continue
            name, space, threads = line.rstrip("\n").split("\t")
            base = os.path.join(out, name)
            rows[(space, int(threads))] = (seconds_per_iteration(read_log(base + "-train.log")),
                                           peak_rss_mib(base + "-train.time"))
    return rows


def training_table(rows):
    spaces = [s for s in ("dense", "sparse") if any(k[0] == s for k in rows)]
    counts = sorted({k[1] for k in rows})
    head = "| threads |" + "".join(f" {s} s/iteration | {s} efficiency | {s} peak RSS |" for s in spaces)
    lines = [head, "|---|" + "---|---|---|" * len(spaces)]
    for p in counts:
        cells = [f"| {p} |"]
        for s in spaces:
            if (s, p) not in rows:
                cells.append(" - | - | - |")
                continue
            sec, rss = rows[(s, p)]
            one = rows.get((s, 1), (float("nan"), 0))[0]
            efficiency = one / (p * sec) if sec > 0 else float("nan")
            cells.append(f" {sec:.3f} | {100 * efficiency:.0f} % | {rss:,.0f} MiB |")
        lines.append("".join(cells))
    return lines


def tagging_table(out):
    path = os.path.join(out, "tagging-scaling.tsv")
    if not os.path.exists(path) or os.path.getsize(path) == 0:
        return []
    runs = []
    with open(path) as f:
        for line in f:
            if line.strip():
                p, sec, tokens, same = line.rstrip("\n").split("\t")
                runs.append((int(p), float(sec), int(tokens), same))
    one = runs[0][2] / runs[0][1]
    lines = ["| threads | tagging test.tsv x10 | tokens/s | speed-up | same bytes as 1 thread |",
             "|---|---|---|---|---|"]
    for p, sec, tokens, same in runs:
        rate = tokens / sec
        lines.append(f"| {p} | {sec:.2f} s | {rate:,.0f} | {rate / one:.1f}x | {same} |")
    return lines


def main(argv):
    if len(argv) < 1:
        sys.stderr.write(__doc__)
        return 2
    out = argv[0]
    lines = training_table(training_rows(out))
    tagging = tagging_table(out)
    if tagging:
        lines += [""] + tagging
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
