"""Training in memory: settings by the library's names, templates as text or
a path, sentences as token rows with their labels."""
import logging
import os
import tempfile
from collections.abc import Sequence

from . import _core
from .attributes import check_no_dicts, is_dict_sentence, sentence_attributes, write_crfsuite

logger = logging.getLogger("brisko_crf")

# Names the command line also accepts for the algorithm.
ALGORITHM_NAMES = {"crf-l2": 0, "ap": 1, "pa": 2, "crf-l1": 3, "crf-sgd": 4}

# The command line's long option names (with "_" for "-") where they differ
# from the setting's name; max_iter, eta, depth and algorithm are the same.
CLI_NAMES = {"cost": "sigma", "freq": "freq_thresh", "threads": "thread_num", "low_memory": "prior",
             "format": "data_format"}


def training_settings():
    """The library's training settings: name -> dict (kind, default, min, max, help)."""
    return {s["name"]: s for s in _core.settings() if not s["for_tagging"]}


def value_text(name, value):
    """A setting's value as the decimal text the library reads."""
    if name == "algorithm" and isinstance(value, str) and value in ALGORITHM_NAMES:
        value = ALGORITHM_NAMES[value]
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, float):
        return repr(value)
    return str(value)


def is_template_path(template):
    """bytes, a path-like object, or a str that holds neither a line break
    nor a cell or label offset ("%x[", "%y["): such a str names a file."""
    if isinstance(template, (bytes, os.PathLike)):
        return True
    return isinstance(template, str) and not any(mark in template for mark in ("\n", "\r", "%x[", "%y["))


def template_text(template):
    """The template text of a template argument: the file's bytes for a path
    (FileNotFoundError when it is missing), else the text itself."""
    if not is_template_path(template):
        return template
    with open(template, "rb") as f:
        return f.read()


def check_templates(text):
    """ValueError listing every template line that training would refuse,
    strictly: a cell such as %x[a,b], which would read as %x[0,0], counts."""
    refused = _core.refused_templates(text, True)
    if refused:
        raise ValueError("template lines refused (pass strict=False to train without them):\n" +
                         "\n".join("  line %d: %s (%s)" % item for item in refused))


def is_sequence(value):
    """A list, a tuple, any other Sequence or an array; not a mapping or a set."""
    return isinstance(value, Sequence) or (hasattr(value, "__array__") and hasattr(value, "__len__"))


def write_columns(path, sentences):
    """Writes (rows, labels) pairs as a column file: a tab between columns,
    the label last, a blank line after each sentence."""
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        for index, (rows, labels) in enumerate(sentences):
            if isinstance(labels, (str, bytes)) or len(rows) != len(labels):
                raise ValueError("held-out sentence %d: one label per row is needed" % index)
            for token, (row, label) in enumerate(zip(rows, labels)):
                where = "held-out sentence %d, token %d" % (index, token)
                cells = [*row, label] if is_sequence(row) and not isinstance(row, (str, bytes)) else [None]
                if not all(isinstance(c, str) for c in cells):
                    raise TypeError(where + ": a row of column texts and a label, all str, is needed")
                if any(mark in c for c in cells for mark in "\t\n\r"):
                    raise ValueError(where + ": a cell holds a tab or a line break")
                f.write("\t".join(cells) + "\n")
            f.write("\n")


def read_columns(path, encoding="utf-8"):
    """The sentences of a column file as (rows, labels) pairs: rows are the
    token lines' columns without the last, labels the last column."""
    sentences, rows, labels = [], [], []
    with open(path, encoding=encoding, newline="\n") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if not line:
                if rows:
                    sentences.append((rows, labels))
                    rows, labels = [], []
                continue
            cols = line.split("\t")
            rows.append(cols[:-1])
            labels.append(cols[-1])
    if rows:
        sentences.append((rows, labels))
    return sentences


def log_message(line):
    logger.info("%s", line)


class Trainer:
    """Trains a model from templates and sentences held in memory.

    template: the text of a template file, or a path to one (a str without
    a line break, "%x[" or "%y[" is a path); None for sentences of feature
    dicts, which then train with the implicit attribute template (every
    attribute a feature of the current label, and the label transitions).
    sentences: (rows, labels) pairs; rows a list of token rows, each a
    sequence of column texts of one width, or a list of feature dicts
    (brisko_crf.attributes), labels one per row.
    progress: callable(iteration, objective, diff, active_features) after
    every iteration; a true result stops the training there and keeps the
    weights reached. An exception it raises, or Ctrl-C, abandons the
    training: it is raised again, no model is made and a file at the model
    path stays as it was.
    messages: callable(line) for the library's messages (default: the
    "brisko_crf" logger at INFO).
    strict: a template line that training would refuse (or a cell such as
    %x[a,b], read as %x[0,0]) raises ValueError; False trains without the
    refused lines and only reports them through messages.
    holdout: held-out sentences, a data file's path or (rows, labels)
    pairs (rows of column texts or feature dicts), scored every
    holdout_every iterations (see keep_best).
    settings: the library's training settings by name (sigma, freq_thresh,
    max_iter, eta, depth, prior, thread_num, algorithm, compact, ...) or by
    the command line's long option names (cost, freq, threads, low_memory);
    a value out of range raises ValueError.
    """

    def __init__(self, template, sentences=(), progress=None, messages=log_message, strict=True, holdout=None,
                 **settings):
        self._core = _core.Trainer()
        known = training_settings()
        for name, value in settings.items():
            name = CLI_NAMES.get(name, name)
            if name not in known:
                raise TypeError("unknown setting: %s (known: %s)" % (name, ", ".join(sorted(known))))
            self._core.set(name, value_text(name, value))
        if template is not None:
            text = template_text(template)
            if strict:
                check_templates(text)
            if is_template_path(template):
                self._core.templates_file(template)
            else:
                self._core.templates_text(template)
        self.progress = progress
        self.messages = messages
        self.holdout = holdout
        self._attribute_sentences = False  # the sentences added are feature dicts
        for rows, labels in sentences:
            self.add(rows, labels)

    def add(self, rows, labels):
        """Adds one training sentence: token rows of column texts, or
        feature dicts (see brisko_crf.attributes), one label per token."""
        index = self._core.sentence_count
        if is_dict_sentence(rows):
            names, values, counts = sentence_attributes(rows, index)
            self._core.add_attribute_sentence(names, values, counts, labels)
            self._attribute_sentences = True
            return
        if is_sequence(rows) and not isinstance(rows, (str, bytes)):
            check_no_dicts(rows, index)
        self._core.add_sentence(rows, labels)

    def __len__(self):
        return self._core.sentence_count

    def train(self, model_path=None):
        """Trains and returns the Model; writes the model file only when
        model_path is given. The GIL is released meanwhile."""
        if self.holdout is None or isinstance(self.holdout, (str, bytes, os.PathLike)):
            return self._train(self.holdout, model_path)
        # Held-out sentences in memory go to a file of a private folder, in
        # the form of the training sentences: a column file, or for feature
        # dicts a CRFsuite data file (the library reads the held-out file of
        # attribute sentences as one).
        holdout = list(self.holdout)
        with tempfile.TemporaryDirectory(prefix="brisko-holdout-") as folder:
            path = os.path.join(folder, "holdout.tsv")
            write = write_crfsuite if self._attribute_sentences else write_columns
            write(path, holdout)
            return self._train(path, model_path)

    def _train(self, holdout_path, model_path):
        self._core.holdout(holdout_path)
        try:
            if model_path is None:
                return self._core.train(self.messages, self.progress)
            self._core.train_file(model_path, self.messages, self.progress)
        finally:
            self._core.holdout(None)
        return _core.Model.load(model_path)
