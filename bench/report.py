#!/usr/bin/env python3
"""Prints the table of a bench/conll2000 run from the files it left in OUT.

Usage: report.py OUT

OUT/runs.tsv lists the runs, one a line: name, system (brisko or crfsuite),
threads, section (first or second), template file. For each run NAME the
folder holds NAME-train.log and NAME-tag.log (every output line prefixed by
its arrival time and a tab), NAME-train.time and NAME-tag.time (the report of
/usr/bin/time -v), NAME-train.wall and NAME-tag.wall (wall seconds),
NAME-train.start (start time, seconds since the epoch), NAME.model and
NAME.result.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chunkeval  # noqa: E402

# The line that gives the number of weights of the feature space.
WEIGHT_COUNT_LINE = {
    "brisko": re.compile(r"^parameter number: (\d+)"),
    "crfsuite": re.compile(r"^Number of features: (\d+)"),
}

# The line each toolkit prints once per training iteration.
ITERATION_LINE = {
    "brisko": re.compile(r"^iter: "),
    "crfsuite": re.compile(r"^\*\*\*\*\* Iteration #"),
}


def read_log(path):
    """List of (arrival time, text) of a stamped log."""
    lines = []
    with open(path, encoding="latin-1") as f:
        for raw in f:
            stamp, _, text = raw.rstrip("\n").partition("\t")
            lines.append((float(stamp), text))
    return lines


def read_number(path):
    with open(path) as f:
        return float(f.read().strip())


def peak_rss_mib(path):
    with open(path) as f:
        for line in f:
            if "Maximum resident set size" in line:
                return int(line.rsplit(":", 1)[1]) / 1024.0
    return float("nan")


class Run:
    def __init__(self, out, name, system, threads, section, template):
        self.name, self.system, self.threads = name, system, int(threads)
        self.section, self.template = section, template
        base = os.path.join(out, name)
        log = read_log(base + "-train.log")
        pattern = ITERATION_LINE[system]
        stamps = [t for t, text in log if pattern.match(text)]
        self.iterations = len(stamps)
        counts = [m.group(1) for m in (WEIGHT_COUNT_LINE[system].match(text) for _, text in log) if m]
        self.weights = int(counts[0]) if counts else None
        # Function evaluations: ours evaluates once per iteration line; CRFsuite
        # reports the line-search trials (evaluations) of each iteration.
        trials = [int(text.split(":", 1)[1]) for _, text in log
                  if text.startswith("Line search trials:")]
        self.evaluations = sum(trials) if system == "crfsuite" else self.iterations
        self.train_s = read_number(base + "-train.wall")
        # Seconds per iteration: the interval between the first and the last
        # iteration line, over the iterations in between; with a single
        # iteration, the whole training time.
        if len(stamps) >= 2:
            self.s_per_iter = (stamps[-1] - stamps[0]) / (len(stamps) - 1)
        elif stamps:
            self.s_per_iter = self.train_s
        else:
            self.s_per_iter = float("nan")
        # Phases of training: before the first iteration, the iterations, and
        # after the last iteration line (final model file, clean-up).
        start = read_number(base + "-train.start")
        if stamps:
            loop = self.iterations * self.s_per_iter
            self.before_s = stamps[0] - start - self.s_per_iter
            self.loop_s = loop
            self.after_s = start + self.train_s - stamps[-1]
        else:
            self.before_s = self.loop_s = self.after_s = float("nan")
        self.rss_mib = peak_rss_mib(base + "-train.time")
        self.model_mib = os.path.getsize(base + ".model") / 2**20
        self.tag_s = read_number(base + "-tag.wall")
        with open(base + ".result", encoding="latin-1") as f:
            self.score = chunkeval.score_file(f)
        self.tokens_per_s = self.score.tokens / self.tag_s if self.tag_s > 0 else float("nan")
        self.accuracy = self.label_precision(read_log(base + "-tag.log"))
        self.f1 = self.chunk_f1()

    def label_precision(self, tag_log):
        """Our "label precision:" line; for CRFsuite the token accuracy of the result."""
        if self.system == "brisko":
            for _, text in tag_log:
                if text.startswith("label precision:"):
                    return float(text.split(":", 1)[1])
            return float("nan")
        s = self.score
        return s.token_correct / s.tokens if s.tokens else float("nan")

    def chunk_f1(self):
        c = self.score.total
        p = c.correct / c.predicted if c.predicted else 0.0
        r = c.correct / c.gold if c.gold else 0.0
        return 2 * p * r / (p + r) if p + r > 0 else 0.0


def system_name(run):
    if run.system != "brisko":
        return "crfsuite"
    return "brisko-crf -f 1" if run.section == "sparse" else "brisko-crf"


def fmt(value, pattern):
    return "-" if value != value else format(value, pattern)


def first_order_table(runs, crf):
    head = (f"{'system':<22}{'threads':>8}{'iters':>7}{'train s':>10}{'s/iter':>9}"
            f"{'RSS MiB':>9}{'model MiB':>10}{'tag s':>8}{'tokens/s':>10}"
            f"{'label prec':>11}{'chunk F1':>9}")
    lines = [head]
    for r in runs:
        lines.append(f"{system_name(r):<22}"
                     f"{r.threads:>8}{r.iterations:>7}{fmt(r.train_s, '.1f'):>10}"
                     f"{fmt(r.s_per_iter, '.3f'):>9}{fmt(r.rss_mib, '.0f'):>9}"
                     f"{fmt(r.model_mib, '.1f'):>10}{fmt(r.tag_s, '.2f'):>8}"
                     f"{fmt(r.tokens_per_s, '.0f'):>10}{fmt(100 * r.accuracy, '.2f'):>11}"
                     f"{fmt(100 * r.f1, '.2f'):>9}")
    if crf is not None:
        for r in runs:
            if r.system != "brisko":
                continue

            def ratio(a, b):
                return fmt(a / b if b else float("nan"), ".2f")
            lines.append(f"{'ours/crfsuite':<22}{r.threads:>8}"
                         f"{ratio(r.iterations, crf.iterations):>7}"
                         f"{ratio(r.train_s, crf.train_s):>10}"
                         f"{ratio(r.s_per_iter, crf.s_per_iter):>9}"
                         f"{ratio(r.rss_mib, crf.rss_mib):>9}"
                         f"{ratio(r.model_mib, crf.model_mib):>10}"
                         f"{ratio(r.tag_s, crf.tag_s):>8}"
                         f"{ratio(r.tokens_per_s, crf.tokens_per_s):>10}")
    counts = ", ".join(f"{system_name(r)} {r.weights}" for r in runs if r.weights is not None)
    if counts:
        lines.append(f"weights before training: {counts}")
    if crf is not None:
        lines.append(f"crfsuite: {crf.evaluations} function evaluations in {crf.iterations} "
                     "iterations; brisko-crf: one evaluation per iteration")
    return lines


def second_order_table(runs):
    head = (f"{'template':<22}{'threads':>8}{'iters':>7}{'train s':>10}{'s/iter':>9}"
            f"{'RSS MiB':>9}{'model MiB':>10}{'tag s':>8}{'label prec':>11}{'chunk F1':>9}")
    lines = [head]
    for r in runs:
        lines.append(f"{r.template:<22}{r.threads:>8}{r.iterations:>7}"
                     f"{fmt(r.train_s, '.1f'):>10}{fmt(r.s_per_iter, '.3f'):>9}"
                     f"{fmt(r.rss_mib, '.0f'):>9}{fmt(r.model_mib, '.1f'):>10}"
                     f"{fmt(r.tag_s, '.2f'):>8}{fmt(100 * r.accuracy, '.2f'):>11}"
                     f"{fmt(100 * r.f1, '.2f'):>9}")
    if len(runs) == 2 and runs[0].s_per_iter > 0:
        lines.append(f"s/iter ratio {runs[1].template} / {runs[0].template}: "
                     f"{runs[1].s_per_iter / runs[0].s_per_iter:.2f}")
    return lines


def phase_table(runs):
    lines = [f"{'phases (wall s)':<22}{'threads':>8}{'before iters':>13}"
             f"{'iterations':>11}{'after iters':>12}{'total':>8}"]
    for r in runs:
        label = r.template if r.section == "second" else system_name(r)
        lines.append(f"{label:<22}{r.threads:>8}{fmt(r.before_s, '.1f'):>13}"
                     f"{fmt(r.loop_s, '.1f'):>11}{fmt(r.after_s, '.1f'):>12}"
                     f"{fmt(r.train_s, '.1f'):>8}")
    return lines


def main(argv):
    if len(argv) != 1:
        sys.stderr.write(__doc__)
        return 2
    out = argv[0]
    runs = []
    with open(os.path.join(out, "runs.tsv")) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) == 5:
                runs.append(Run(out, *fields))
    first = [r for r in runs if r.section == "first"]
    sparse = [r for r in runs if r.section == "sparse"]
    second = [r for r in runs if r.section == "second"]
    crf = next((r for r in first if r.system == "crfsuite"), None)
    lines = []
    if first:
        lines += first_order_table(first, crf)
    if sparse:
        # CRFsuite trains the seen attribute-label pairs: its row belongs here too.
        lines += ["", "sparse feature space (-f 1: the labels each feature was seen with):"]
        lines += first_order_table(([crf] if crf else []) + sparse, crf)
    if second:
        if lines:
            lines.append("")
        lines += second_order_table(second)
    if runs:
        lines.append("")
        lines += phase_table(runs)
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
