#!/usr/bin/env python3
"""Prints the chunk F1 after every epoch of stochastic gradient training,
ours and CRFsuite's l2sgd, as a markdown table, the epochs and the training
seconds each of our runs needs to reach CRFsuite's F1 after TARGET_EPOCHS
epochs, and draws the curves into OUT/sgd-curve.png when matplotlib is there.

Usage: sgd_curve.py OUT TARGET_EPOCHS

OUT/sgd-curves.tsv lists the curves, one a line: name, system (brisko or
crfsuite), threads. A brisko curve NAME is one run whose log OUT/NAME.log holds
a "holdout: iter: N accuracy: A f1: F" line after every epoch; its timed twin
(the same seed and threads, so the same epochs) is the run sgd-THREADS of
OUT/sgd-runs.tsv, whose stamped log gives the seconds from the "algorithm:
crf-sgd" line to the epoch's line. A crfsuite curve NAME is one run per epoch
count K, tagged into OUT/NAME/K.result; the seconds of the timed l2sgd run
sgd-crfsuite are the reference.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from report import read_log  # noqa: E402
from sgd_report import f1_of, train_seconds  # noqa: E402

HOLDOUT_LINE = re.compile(r"^holdout: iter: (\d+) accuracy: \S+ f1: ([0-9.]+)")


def brisko_curve(out, name):
    """F1 in percent of epochs 1, 2, ... from the holdout lines."""
    f1 = {}
    with open(os.path.join(out, name + ".log"), encoding="latin-1") as f:
        for line in f:
            m = HOLDOUT_LINE.match(line)
            if m:
                f1[int(m.group(1)) + 1] = 100 * float(m.group(2))
    return f1


def crfsuite_curve(out, name):
    folder = os.path.join(out, name)
    f1 = {}
    for entry in os.listdir(folder):
        if entry.endswith(".result"):
            f1[int(entry[:-len(".result")])] = f1_of(os.path.join(folder, entry))
    return f1


def seconds_to_epoch(out, name, epoch):
    """Wall seconds of the timed run NAME from its start to epoch `epoch`'s line."""
    path = os.path.join(out, name + "-train.log")
    if not os.path.exists(path):
        return None
    log = read_log(path)
    start = next((t for t, text in log if text.startswith("algorithm: crf-sgd")), None)
    stamps = [t for t, text in log if text.startswith("iter: ")]
    if start is None or epoch > len(stamps):
        return None
    return stamps[epoch - 1] - start


def plot(out, curves, target, target_epochs):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        import matplotlib.ticker
    except ImportError:
        print("(no plot: matplotlib is missing; apt-get install python3-matplotlib)")
        return
    fig, ax = plt.subplots(figsize=(6, 3.6), dpi=100)
    for label, f1 in curves:
        epochs = sorted(f1)
        ax.plot(epochs, [f1[e] for e in epochs], marker="o", markersize=3, label=label)
    if target is not None:
        ax.axhline(target, color="grey", linestyle=":", linewidth=1, label="CRFsuite l2sgd, {} epochs".format(target_epochs))
    ax.xaxis.set_major_locator(matplotlib.ticker.MaxNLocator(integer=True))
    ax.set_xlabel("epochs")
    ax.set_ylabel("chunk F1 on test.tsv")
    ax.set_ylim(bottom=max(90.0, min(min(f1.values()) for _, f1 in curves if f1) - 0.2))
    ax.grid(True, linewidth=0.3)
    ax.legend(fontsize=8, loc="lower right")
    fig.tight_layout()
    path = os.path.join(out, "sgd-curve.png")
    fig.savefig(path)
    print("plot: " + path)


def main(argv):
    out, target_epochs = argv[1], int(argv[2])
    with open(os.path.join(out, "sgd-curves.tsv")) as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    curves = []  # (label, {epoch: F1}, system, threads)
    for name, system, threads in rows:
        if system == "crfsuite":
            curves.append(("CRFsuite l2sgd", crfsuite_curve(out, name), system, threads))
        else:
            curves.append(("ours, {} thread{}".format(threads, "" if threads == "1" else "s"),
                           brisko_curve(out, name), system, threads))
    last = max((max(f1) for _, f1, _, _ in curves if f1), default=0)
    print("| epochs | " + " | ".join(label for label, _, _, _ in curves) + " |")
    print("|---" * (len(curves) + 1) + "|")
    for e in range(1, last + 1):
        cells = ["{:.2f}".format(f1[e]) if e in f1 else "" for _, f1, _, _ in curves]
        print("| {} | {} |".format(e, " | ".join(cells)))

    reference = next((f1 for _, f1, system, _ in curves if system == "crfsuite"), {})
    target = reference.get(target_epochs)
    if target is not None:
        crf_s = train_seconds(read_log(os.path.join(out, "sgd-crfsuite-train.log")), "crfsuite")
        print("target: CRFsuite l2sgd's F1 after {} epochs, {:.2f}, in {:.1f} s".format(target_epochs, target, crf_s))
        for label, f1, system, threads in curves:
            if system != "brisko":
                continue
            # F1 is printed to two decimals; the comparison is on those.
            reached = next((e for e in sorted(f1) if round(f1[e], 2) >= round(target, 2)), None)
            if reached is None:
                print("{}: not reached in {} epochs".format(label, last))
                continue
            s = seconds_to_epoch(out, "sgd-" + threads, reached)
            when = "{:.1f} s, {:.2f}x CRFsuite's time".format(s, s / crf_s) if s else "beyond the timed run"
            print("{}: F1 {:.2f} after {} epochs, {}".format(label, f1[reached], reached, when))
    plot(out, [(label, f1) for label, f1, _, _ in curves], target, target_epochs)


if __name__ == "__main__":
    main(sys.argv)
