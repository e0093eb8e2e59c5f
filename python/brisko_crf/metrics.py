"""Scores of label sequences, with sklearn-crfsuite's names and signatures.

The flat_* functions score every token of every sentence as one list of
labels, with scikit-learn's metrics when scikit-learn is installed and with
the plain-Python forms below when it is not. chunk_f1 and chunk_report
score chunks with the library's evaluation, the same as `brisko-crf eval`,
and need no scikit-learn.
"""
import json
import os
import tempfile
from itertools import chain

from . import _core

# The chunk schemes of the library's evaluation by name.
CHUNK_SCHEMES = {"iob2": 0, "bio": 0, "iob1": 1, "iobes": 2}


def flatten(y):
    """The labels of all sentences as one list."""
    return list(chain.from_iterable(y))


def sklearn_metrics():
    """scikit-learn's metrics module, or None when it is not installed."""
    try:
        from sklearn import metrics
    except ImportError:
        return None
    return metrics


def flat_accuracy_score(y_true, y_pred):
    """The share of tokens whose predicted label is the gold one."""
    truth, predicted = flatten(y_true), flatten(y_pred)
    m = sklearn_metrics()
    if m is not None:
        return m.accuracy_score(truth, predicted)
    check_lengths(truth, predicted)
    return sum(a == b for a, b in zip(truth, predicted)) / len(truth) if truth else 0.0


def flat_precision_score(y_true, y_pred, **kwargs):
    return flat_score("precision", y_true, y_pred, **kwargs)


def flat_recall_score(y_true, y_pred, **kwargs):
    return flat_score("recall", y_true, y_pred, **kwargs)


def flat_f1_score(y_true, y_pred, **kwargs):
    return flat_score("f1", y_true, y_pred, **kwargs)


def flat_fbeta_score(y_true, y_pred, beta, **kwargs):
    return flat_score("fbeta", y_true, y_pred, beta=beta, **kwargs)


def flat_classification_report(y_true, y_pred, labels=None, **kwargs):
    """scikit-learn's classification_report over the tokens; without
    scikit-learn, a plain table of precision, recall, F1 and support."""
    truth, predicted = flatten(y_true), flatten(y_pred)
    m = sklearn_metrics()
    if m is not None:
        return m.classification_report(truth, predicted, labels=labels, **kwargs)
    check_lengths(truth, predicted)
    if kwargs.get("output_dict"):
        return {label: dict(zip(("precision", "recall", "f1-score", "support"), row))
                for label, row in label_rows(truth, predicted, labels).items()}
    digits = kwargs.get("digits", 2)
    rows = label_rows(truth, predicted, labels)
    width = max([len(str(label)) for label in rows] + [12])
    lines = ["%*s %9s %9s %9s %9s" % (width, "", "precision", "recall", "f1-score", "support"), ""]
    for label, (p, r, f, n) in rows.items():
        lines.append("%*s %9.*f %9.*f %9.*f %9d" % (width, label, digits, p, digits, r, digits, f, n))
    return "\n".join(lines) + "\n"


def sequence_accuracy_score(y_true, y_pred):
    """The share of sentences whose every label is right."""
    total = len(y_true)
    if not total:
        return 0
    matches = sum(1 for truth, predicted in zip(y_true, y_pred) if list(truth) == list(predicted))
    return matches / total


def chunk_f1(y_true, y_pred, scheme="iob2"):
    """The F1 of chunks over all types, as a fraction: a chunk counts when
    its type, first and last token are right (scheme: "iob2", "iob1" or
    "iobes")."""
    return chunk_scores(y_true, y_pred, scheme, False)[0]["f1"]


def chunk_report(y_true, y_pred, scheme="iob2", output_dict=False):
    """The library's evaluation report: token accuracy, then precision,
    recall, F1 and counts of chunks per type and overall, then per label.
    With output_dict, the same figures as a dict (fractions)."""
    summary, report = chunk_scores(y_true, y_pred, scheme, output_dict)
    return json.loads(report) if output_dict else report


# ---- helpers ----

def check_lengths(truth, predicted):
    if len(truth) != len(predicted):
        raise ValueError("%d gold labels but %d predicted labels" % (len(truth), len(predicted)))


def label_rows(truth, predicted, labels=None):
    """{label: (precision, recall, f1, support)} over the given labels (by
    default every label of either list, sorted)."""
    if labels is None:
        labels = sorted(set(truth) | set(predicted))
    rows = {}
    for label in labels:
        gold = sum(1 for t in truth if t == label)
        guessed = sum(1 for p in predicted if p == label)
        right = sum(1 for t, p in zip(truth, predicted) if t == p == label)
        p = right / guessed if guessed else 0.0
        r = right / gold if gold else 0.0
        rows[label] = (p, r, 2 * p * r / (p + r) if p + r else 0.0, gold)
    return rows


def fbeta(p, r, beta):
    b2 = beta * beta
    return (1 + b2) * p * r / (b2 * p + r) if b2 * p + r else 0.0


def flat_score(kind, y_true, y_pred, labels=None, average="binary", beta=1.0, **kwargs):
    """precision, recall, F1 or F-beta of the tokens: scikit-learn's when it
    is installed; else averaged over labels (None, "micro", "macro",
    "weighted") without its other keywords."""
    truth, predicted = flatten(y_true), flatten(y_pred)
    m = sklearn_metrics()
    if m is not None:
        score = {"precision": m.precision_score, "recall": m.recall_score, "f1": m.f1_score,
                 "fbeta": m.fbeta_score}[kind]
        if kind == "fbeta":
            kwargs["beta"] = beta
        return score(truth, predicted, labels=labels, average=average, **kwargs)
    if kwargs:
        raise TypeError("without scikit-learn, flat_%s_score takes labels and average only, not %s"
                        % (kind, ", ".join(sorted(kwargs))))
    check_lengths(truth, predicted)
    if labels is None:
        labels = sorted(set(truth) | set(predicted))
    if average == "binary":
        raise ValueError("without scikit-learn, give average as None, 'micro', 'macro' or 'weighted'")
    beta = 1.0 if kind == "f1" else beta

    def pick(p, r):
        return p if kind == "precision" else r if kind == "recall" else fbeta(p, r, beta)

    if average == "micro":
        wanted = set(labels)
        right = sum(1 for t, p in zip(truth, predicted) if t == p and t in wanted)
        guessed = sum(1 for p in predicted if p in wanted)
        gold = sum(1 for t in truth if t in wanted)
        return pick(right / guessed if guessed else 0.0, right / gold if gold else 0.0)
    scores = [(pick(p, r), n) for p, r, f, n in label_rows(truth, predicted, labels).values()]
    if average is None:
        return [s for s, _ in scores]
    if average == "macro":
        return sum(s for s, _ in scores) / len(scores) if scores else 0.0
    if average == "weighted":
        support = sum(n for _, n in scores)
        return sum(s * n for s, n in scores) / support if support else 0.0
    raise ValueError("average must be None, 'micro', 'macro' or 'weighted', not %r" % (average,))


def scheme_number(scheme):
    if isinstance(scheme, str) and scheme.lower() in CHUNK_SCHEMES:
        return CHUNK_SCHEMES[scheme.lower()]
    if isinstance(scheme, int) and not isinstance(scheme, bool) and scheme in (0, 1, 2):
        return scheme
    raise ValueError("scheme must be 'iob2', 'iob1' or 'iobes', not %r" % (scheme,))


def chunk_scores(y_true, y_pred, scheme, as_json):
    """(summary, report) of the library's evaluation of the label lists,
    through a result file of a private folder: one token a line, the gold
    and the predicted label, an empty line between sentences."""
    number = scheme_number(scheme)
    if len(y_true) != len(y_pred):
        raise ValueError("%d gold label lists but %d predicted ones" % (len(y_true), len(y_pred)))
    with tempfile.TemporaryDirectory(prefix="brisko-eval-") as folder:
        path = os.path.join(folder, "result.tsv")
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            for index, (truth, predicted) in enumerate(zip(y_true, y_pred)):
                truth, predicted = list(truth), list(predicted)
                if len(truth) != len(predicted):
                    raise ValueError("sentence %d: %d gold labels but %d predicted ones"
                                     % (index, len(truth), len(predicted)))
                for t, (a, b) in enumerate(zip(truth, predicted)):
                    for label in (a, b):
                        if not isinstance(label, str):
                            raise TypeError("sentence %d, token %d: a label must be str, not %s"
                                            % (index, t, type(label).__name__))
                        if not label or any(mark in label for mark in "\t\n\r"):
                            raise ValueError("sentence %d, token %d: the label %r is empty or holds a tab "
                                             "or a line break" % (index, t, label))
                    f.write("x\t%s\t%s\n" % (a, b))
                if truth:
                    f.write("\n")
        return _core.eval_file(path, number, as_json)
