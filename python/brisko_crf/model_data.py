"""Weights of a model as plain Python data: label transitions and the
strongest state features of every label."""
from ._core import Model

CELL_END = "\x01"


def _label_tuple(slot, size, labels):
    """The labels whose ids are the base-L digits of slot, most significant first."""
    out = []
    for _ in range(size):
        slot, digit = divmod(slot, len(labels))
        out.append(labels[digit])
    return tuple(reversed(out))


def transitions(model):
    """{(previous label, label): weight} of the templates without cells
    that join two labels (%y[-1]%y[0]), summed over such templates."""
    labels = model.labels
    templates = model.templates
    out = {}
    for text, index, weights in model.features():
        if text.split(":", 1)[1] or templates[index] != "%y[-1]%y[0]":
            continue
        for slot, w in enumerate(weights):
            key = _label_tuple(slot, 2, labels)
            out[key] = out.get(key, 0.0) + w
    return out


def top_features(model, n=10):
    """{label: [(template, cell texts, weight), ...]}: the n largest weights
    of features over one label (%y[0] templates), largest first."""
    labels = model.labels
    templates = model.templates
    ranked = {label: [] for label in labels}
    for text, index, weights in model.features():
        if len(weights) != len(labels):
            continue
        cells = tuple(text.split(":", 1)[1].split(CELL_END)[:-1])
        for label, w in zip(labels, weights):
            if w != 0.0:
                ranked[label].append((templates[index], cells, w))
    return {label: sorted(items, key=lambda item: -item[2])[:n] for label, items in ranked.items()}


Model.transitions = property(transitions, doc=transitions.__doc__)
Model.top_features = top_features
