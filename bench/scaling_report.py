#!/usr/bin/env python3
"""Prints the thread-scaling tables of a bench/conll2000 run.

Usage: scaling_report.py OUT [--markdown]

OUT/scaling-runs.tsv lists the training runs, one a line: name, space (dense
or sparse), threads; each left NAME-train.log (stamped lines) and
NAME-train.time (/usr/bin/time -v). OUT/tagging-threads.txt is the output of
bench/tagging_threads.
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


def tagging_runs(out):
    """{threads: (tokens/s, speed-up, identical)} of the new build's runs in
    bench/tagging_threads' output (build, threads, wall s, tagging s,
    tokens/s, speed-up, identical or DIFFERENT per line), and the baseline
    build's one-thread tokens/s or None."""
    path = os.path.join(out, "tagging-threads.txt")
    runs, base = {}, None
    if not os.path.exists(path):
        return runs, base
    with open(path) as f:
        for line in f:
            fields = line.split()
            if len(fields) != 7 or fields[0] not in ("new", "base") or not fields[1].isdigit():
                continue
            if fields[0] == "base":
                base = int(fields[4])
            else:
                runs[int(fields[1])] = (int(fields[4]), fields[5], fields[6] == "identical")
    return runs, base


def scaling_table(rows, tagging):
    """One table: by thread count, s/iteration (parallel efficiency) and peak
    RSS of each space, and tagging tokens/s (speed-up, same bytes)."""
    runs, base = tagging
    spaces = [s for s in ("dense", "sparse") if any(k[0] == s for k in rows)]
    counts = sorted({k[1] for k in rows} | set(runs))
    if not counts:
        return []
    head = "| threads |" + "".join(f" {s}: s/iteration (efficiency) | {s}: peak RSS |" for s in spaces)
    head += " tagging test.tsv x10: tokens/s (speed-up) |" if runs else ""
    lines = [head, "|---|" + "---|---|" * len(spaces) + ("---|" if runs else "")]
    for p in counts:
        cells = [f"| {p} |"]
        for s in spaces:
            if (s, p) not in rows:
                cells.append(" - | - |")
                continue
            sec, rss = rows[(s, p)]
            one = rows.get((s, 1), (float("nan"), 0))[0]
            efficiency = one / (p * sec) if sec > 0 else float("nan")
            cells.append(f" {sec:.3f} ({100 * efficiency:.0f} %) | {rss:,.0f} MiB |")
        if runs:
            if p in runs:
                rate, speed, same = runs[p]
                cells.append(f" {rate:,} ({speed}){'' if same else ' DIFFERENT BYTES'} |")
            else:
                cells.append(" - |")
        lines.append("".join(cells))
    if runs:
        same = all(r[2] for r in runs.values())
        lines.append("")
        lines.append("Tagging results " + ("byte-identical at every thread count" if same else "DIFFER between thread counts")
                     + (f"; the baseline build on one thread: {base:,} tokens/s." if base else "."))
    return lines


def main(argv):
    if len(argv) < 1:
        sys.stderr.write(__doc__)
        return 2
    out = argv[0]
    print("\n".join(scaling_table(training_rows(out), tagging_runs(out))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
