#!/usr/bin/env python3
"""Prints the stochastic gradient table of a bench/conll2000 run.

Usage: sgd_report.py OUT

OUT/sgd-runs.tsv lists the runs, one a line: name, system (brisko or
crfsuite), threads, section (first or np-first or np-second). For each run
NAME the folder holds NAME-train.log (stamped lines), NAME-train.time
(/usr/bin/time -v) and NAME.result (gold label before last, prediction last).
Training seconds are wall seconds: ours from the "algorithm: crf-sgd" line to
the "sgd optimization elapse" line (calibration and epochs; the elapse line
itself counts processor seconds of the whole team), CRFsuite's "crfsuite
train:" line; s/epoch is the wall time between the first and the last epoch
line over the epochs between.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chunkeval  # noqa: E402
from report import peak_rss_mib, read_log  # noqa: E402

EPOCH_LINE = {"brisko": re.compile(r"^iter: "), "crfsuite": re.compile(r"^\*\*\*\*\* Epoch #")}
CRFSUITE_TRAIN_LINE = re.compile(r"^crfsuite train: ([0-9.]+) s")


def train_seconds(log, system):
    if system == "crfsuite":
        return next((float(m.group(1)) for _, text in log for m in [CRFSUITE_TRAIN_LINE.match(text)] if m),
                    float("nan"))
    start = next((t for t, text in log if text.startswith("algorithm: crf-sgd")), None)
    end = next((t for t, text in log if text.startswith("sgd optimization elapse")), None)
    return end - start if start is not None and end is not None else float("nan")


def f1_of(path):
    with open(path, encoding="latin-1") as f:
        c = chunkeval.score_file(f).total
    p = c.correct / c.predicted if c.predicted else 0.0
    r = c.correct / c.gold if c.gold else 0.0
    return 100 * 2 * p * r / (p + r) if p + r > 0 else 0.0


def row(out, name, system, threads, section):
    log = read_log(os.path.join(out, name + "-train.log"))
    stamps = [t for t, text in log if EPOCH_LINE[system].match(text)]
    train_s = train_seconds(log, system)
    per_epoch = (stamps[-1] - stamps[0]) / (len(stamps) - 1) if len(stamps) > 1 else float("nan")
    return {"name": name, "system": system, "threads": threads, "section": section, "epochs": len(stamps),
            "train_s": train_s, "per_epoch": per_epoch,
            "rss": peak_rss_mib(os.path.join(out, name + "-train.time")),
            "f1": f1_of(os.path.join(out, name + ".result"))}


def main(argv):
    out = argv[1]
    with open(os.path.join(out, "sgd-runs.tsv")) as f:
        rows = [row(out, *line.rstrip("\n").split("\t")) for line in f if line.strip()]
    print("| run | section | threads | epochs | training s | s/epoch | peak RSS MiB | chunk F1 |")
    print("|---|---|---|---|---|---|---|---|")
    for r in rows:
        print("| {name} ({system}) | {section} | {threads} | {epochs} | {train_s:.1f} | {per_epoch:.2f} | "
              "{rss:,.0f} | {f1:.2f} |".format(**r))
    first = {r["section"]: r for r in rows if r["section"].startswith("np-")}
    if "np-first" in first and "np-second" in first:
        ratio = first["np-second"]["per_epoch"] / first["np-first"]["per_epoch"]
        print("second order per epoch / first order per epoch (NP data): {:.2f}".format(ratio))


if __name__ == "__main__":
    main(sys.argv)
