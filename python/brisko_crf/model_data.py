"""Weights of a model as plain Python data: label transitions and the
strongest state features of every label."""
from ._core import Model

CELL_END = "\x01"


def cells_of(text):
    """The cell texts of a feature text ("3:the\x01" -> ("the",))."""
    return tuple(text.split(":", 1)[1].split(CELL_END)[:-1])


def transitions(model):
    """{(previous label, label): weight} of the template %y[-1]%y[0]
    (empty without one). Weight s of a feature belongs to the labels whose
    ids are the base-L digits of s, the previous label the higher one."""
    labels = model.labels
    out = {}
    for index, template in enumerate(model.templates):
        if template != "%y[-1]%y[0]":
            continue
        for _, _, weights in model.features(index):
            for slot, w in enumerate(weights):
                key = (labels[slot // len(labels)], labels[slot % len(labels)])
                out[key] = out.get(key, 0.0) + w
    return out


def top_features(model, n=10):
    """{label: [(template, cell texts, weight), ...]}: the n largest weights
    of each label over the templates with one label offset, largest first."""
    templates = model.templates
    return {label: [(templates[index], cells_of(text), w) for text, index, w in items]
            for label, items in model._top_features(n).items()}


def takes_attributes(model):
    """True for a model trained on attribute tokens (feature dicts)."""
    return bool(getattr(model, "_takes_attributes", False))


Model.takes_attributes = property(takes_attributes, doc=takes_attributes.__doc__)
Model.transitions = property(transitions, doc=transitions.__doc__)
Model.top_features = top_features
