"""Feature dicts as attribute tokens: a token given as a dict becomes a list
of (name, value) attributes, the way python-crfsuite reads such dicts.

- a str (or UTF-8 bytes) value v under key k: the attribute "k:v", value 1;
- True: the attribute "k", value 1; False: nothing (its value would be 0);
- any other real number: the attribute "k" with that value;
- a nested dict, a list, a tuple or a set: "k:" before each of its own
  attributes (a list's or a set's items are names of value 1).

Any other value raises TypeError, naming the sentence, the token and the key.
"""
import math
from numbers import Real

# Containers whose items are attribute names of value 1.
NAME_COLLECTIONS = (list, tuple, set, frozenset)


def name_text(name, where):
    """A key or an item as str: str itself, bytes decoded as UTF-8."""
    if isinstance(name, str):
        return name
    if isinstance(name, bytes):
        return name.decode("utf-8")
    raise TypeError("%s: a feature name must be str, not %s (%r)" % (where, type(name).__name__, name))


def add_value(prefix, value, where, names, values):
    """Appends the attributes of `value` under the name `prefix`."""
    if isinstance(value, (str, bytes)):
        names.append(prefix + ":" + name_text(value, where))
        values.append(1.0)
    elif isinstance(value, bool):
        if value:
            names.append(prefix)
            values.append(1.0)
    elif isinstance(value, Real):
        number = float(value)
        if not math.isfinite(number):
            raise ValueError("%s, feature %r: the value %r is not a finite number" % (where, prefix, value))
        names.append(prefix)
        values.append(number)
    elif isinstance(value, dict):
        for key, sub in value.items():
            add_value(prefix + ":" + name_text(key, where), sub, where, names, values)
    elif isinstance(value, NAME_COLLECTIONS):
        for item in value:
            names.append(prefix + ":" + name_text(item, where))
            values.append(1.0)
    else:
        raise TypeError("%s, feature %r: a value must be a str, a bool, a number, a dict, a list or a set, "
                        "not %s (%r)" % (where, prefix, type(value).__name__, value))


def token_attributes(token, where, names, values):
    """Appends the attributes of one dict token; returns how many."""
    before = len(names)
    for key, value in token.items():
        add_value(name_text(key, where), value, where, names, values)
    return len(names) - before


def is_dict_sentence(sentence):
    """True when the sentence's first token is a dict: the sentence is then
    one of attribute tokens (an empty sentence is not)."""
    try:
        return len(sentence) > 0 and isinstance(sentence[0], dict)
    except TypeError:
        return False


def dict_data(X):
    """True when the first non-empty sentence of X is one of feature dicts:
    the data then train with the implicit attribute template."""
    for sentence in X:
        if len(sentence):
            return isinstance(sentence[0], dict)
    return False


def sentence_attributes(sentence, index=None):
    """(names, values, counts) of a sentence of dict tokens: the attribute
    names and values of all tokens one after another, and per token their
    number. TypeError when a token is not a dict."""
    names, values, counts = [], [], []
    for t, token in enumerate(sentence):
        where = ("sentence %d, token %d" % (index, t)) if index is not None else "token %d" % t
        if not isinstance(token, dict):
            raise TypeError("%s: a sentence of feature dicts holds a %s token (%r); give every token of a "
                            "sentence as a dict, or every token as column texts" % (where, type(token).__name__, token))
        counts.append(token_attributes(token, where, names, values))
    return names, values, counts


def check_no_dicts(sentence, index=None):
    """TypeError when a sentence of column rows holds a dict token."""
    for t, token in enumerate(sentence):
        if isinstance(token, dict):
            where = ("sentence %d, token %d" % (index, t)) if index is not None else "token %d" % t
            raise TypeError("%s: a feature dict in a sentence whose first token is %s; give every token "
                            "of a sentence as a dict, or every token as column texts"
                            % (where, type(sentence[0]).__name__))


def crfsuite_name(name):
    """An attribute name as a CRFsuite data file writes it: a backslash as
    \\\\ and a colon as \\:. ValueError for a tab or a line break, which
    the file cannot hold."""
    if any(mark in name for mark in "\t\n\r"):
        raise ValueError("the attribute name %r holds a tab or a line break" % (name,))
    return name.replace("\\", "\\\\").replace(":", "\\:")


def write_crfsuite(path, sentences):
    """Writes (feature dicts, labels) pairs as a CRFsuite data file: per
    token the label, then a tab before each attribute, NAME or NAME:VALUE
    (a value other than 1); an empty line after each sentence."""
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        for index, (tokens, labels) in enumerate(sentences):
            names, values, counts = sentence_attributes(tokens, index)
            if isinstance(labels, (str, bytes)) or len(labels) != len(counts):
                raise ValueError("held-out sentence %d: one label per token is needed" % index)
            at = 0
            for label, n in zip(labels, counts):
                if not isinstance(label, str) or not label or any(mark in label for mark in "\t\n\r"):
                    raise ValueError("held-out sentence %d: the label %r is not a text without tabs and line "
                                     "breaks" % (index, label))
                cells = [label]
                for name, value in zip(names[at:at + n], values[at:at + n]):
                    cells.append(crfsuite_name(name) + ("" if value == 1.0 else ":" + repr(value)))
                at += n
                f.write("\t".join(cells) + "\n")
            f.write("\n")
