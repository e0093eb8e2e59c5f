"""Training in memory: settings by the library's names, templates as text or
a path, sentences as token rows with their labels."""
import logging
import os

from . import _core

logger = logging.getLogger("brisko_crf")

# Names the command line also accepts for the algorithm.
ALGORITHM_NAMES = {"crf-l2": 0, "ap": 1, "pa": 2, "crf-l1": 3, "crf-sgd": 4}

# The command line's long option names (with "_" for "-") where they differ
# from the setting's name; max_iter, eta, depth and algorithm are the same.
CLI_NAMES = {"cost": "sigma", "freq": "freq_thresh", "threads": "thread_num", "low_memory": "prior"}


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
    """A path-like object, bytes, or a str naming an existing file."""
    if isinstance(template, (bytes, os.PathLike)):
        return True
    return isinstance(template, str) and "\n" not in template and os.path.isfile(template)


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

    template: the text of a template file, or a path to one.
    sentences: (rows, labels) pairs; rows a list of token rows, each a
    sequence of column texts of one width, labels one per row.
    progress: callable(iteration, objective, diff, active_features) after
    every iteration; a true result stops the training there.
    messages: callable(line) for the library's messages (default: the
    "brisko_crf" logger at INFO).
    settings: the library's training settings by name (sigma, freq_thresh,
    max_iter, eta, depth, prior, thread_num, algorithm) or by the command
    line's long option names (cost, freq, threads, low_memory); a value out of
    range raises ValueError.
    """

    def __init__(self, template, sentences=(), progress=None, messages=log_message, **settings):
        self._core = _core.Trainer()
        known = training_settings()
        for name, value in settings.items():
            name = CLI_NAMES.get(name, name)
            if name not in known:
                raise TypeError("unknown setting: %s (known: %s)" % (name, ", ".join(sorted(known))))
            self._core.set(name, value_text(name, value))
        if is_template_path(template):
            self._core.templates_file(template)
        else:
            self._core.templates_text(template)
        self.progress = progress
        self.messages = messages
        for rows, labels in sentences:
            self.add(rows, labels)

    def add(self, rows, labels):
        """Adds one training sentence."""
        self._core.add_sentence(rows, labels)

    def __len__(self):
        return self._core.sentence_count

    def train(self, model_path=None):
        """Trains and returns the Model; writes the model file only when
        model_path is given. The GIL is released meanwhile."""
        if model_path is None:
            return self._core.train(self.messages, self.progress)
        self._core.train_file(model_path, self.messages, self.progress)
        return _core.Model.load(model_path)
