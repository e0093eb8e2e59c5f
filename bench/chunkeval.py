#!/usr/bin/env python3
"""Chunk-level precision, recall and F1 of a tagged file with IOB2 labels.

Usage: chunkeval.py [--types] RESULT

RESULT holds one token a line, columns separated by tabs, the gold label in
the column before the last and the predicted label in the last; an empty line
ends a sentence. A chunk of type X starts at B-X, or at an I-X that does not
continue a chunk of type X (after O, after a chunk of another type, or at the
start of a sentence), and extends over the I-X labels that follow it. Any
label other than B-X or I-X is outside every chunk. A predicted chunk is
correct when a gold chunk has the same type, start and end.

Prints one line:
  tokens: N accuracy: A gold: G predicted: P correct: C precision: P recall: R f1: F
with A, P, R and F as fractions; --types adds one such line per chunk type.
"""
import sys


def split_label(label):
    """(prefix, type) of a label: ("B", "NP") for B-NP, ("O", "") otherwise."""
    if len(label) > 2 and label[1] == "-" and label[0] in "BI":
        return label[0], label[2:]
    return "O", ""


def chunks(labels):
    """Set of (start, end, type) chunks, end inclusive, of one sentence."""
    found = set()
    start, kind = None, ""
    for i, label in enumerate(labels):
        prefix, t = split_label(label)
        continues = prefix == "I" and start is not None and t == kind
        if start is not None and not continues:
            found.add((start, i - 1, kind))
            start, kind = None, ""
        if prefix != "O" and not continues:
            start, kind = i, t
    if start is not None:
        found.add((start, len(labels) - 1, kind))
    return found


class Counts:
    def __init__(self):
        self.gold = 0
        self.predicted = 0
        self.correct = 0

    def line(self, prefix):
        p = self.correct / self.predicted if self.predicted else 0.0
        r = self.correct / self.gold if self.gold else 0.0
        f = 2 * p * r / (p + r) if p + r > 0 else 0.0
        return (f"{prefix}gold: {self.gold} predicted: {self.predicted} "
                f"correct: {self.correct} precision: {p:.6f} recall: {r:.6f} f1: {f:.6f}")


class Score:
    def __init__(self):
        self.tokens = 0
        self.token_correct = 0
        self.total = Counts()
        self.by_type = {}

    def add_sentence(self, gold, predicted):
        self.tokens += len(gold)
        self.token_correct += sum(1 for g, p in zip(gold, predicted) if g == p)
        gold_chunks = chunks(gold)
        predicted_chunks = chunks(predicted)
        for kind, field in ((gold_chunks, "gold"), (predicted_chunks, "predicted")):
            for c in kind:
                for counts in (self.total, self.type_counts(c[2])):
                    setattr(counts, field, getattr(counts, field) + 1)
        for c in gold_chunks & predicted_chunks:
            self.total.correct += 1
            self.type_counts(c[2]).correct += 1

    def type_counts(self, kind):
        return self.by_type.setdefault(kind, Counts())

    def report(self, types):
        accuracy = self.token_correct / self.tokens if self.tokens else 0.0
        lines = [self.total.line(f"tokens: {self.tokens} accuracy: {accuracy:.6f} ")]
        if types:
            for kind in sorted(self.by_type):
                lines.append(self.by_type[kind].line(f"type: {kind} "))
        return "\n".join(lines)


def score_file(stream):
    """Scores an open result file; fails on a token line with fewer than two columns."""
    score = Score()
    gold, predicted = [], []
    for number, line in enumerate(stream, 1):
        line = line.rstrip("\r\n")
        if not line:
            if gold:
                score.add_sentence(gold, predicted)
            gold, predicted = [], []
            continue
        columns = line.split("\t")
        if len(columns) < 2:
            raise ValueError(f"line {number}: expected a gold and a predicted label")
        gold.append(columns[-2])
        predicted.append(columns[-1])
    if gold:
        score.add_sentence(gold, predicted)
    return score


def main(argv):
    types = "--types" in argv
    paths = [a for a in argv if a != "--types"]
    if len(paths) != 1:
        sys.stderr.write(__doc__)
        return 2
    try:
        with open(paths[0], encoding="latin-1") as stream:
            score = score_file(stream)
    except (OSError, ValueError) as error:
        sys.stderr.write(f"chunkeval: {paths[0]}: {error}\n")
        return 1
    print(score.report(types))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
