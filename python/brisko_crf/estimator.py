"""CRF: an estimator with scikit-learn's conventions (fit, predict, score,
get_params, set_params, pickling), without importing scikit-learn."""
import inspect

from ._core import Model
from .attributes import check_no_dicts, dict_data, is_dict_sentence
from .tagger import Tagger
from .trainer import Trainer, is_sequence

# Word features in a window of +-2 around the token and label transitions:
# the template when none is given. Column 0 is the token.
DEFAULT_TEMPLATE = """%x[-2,0]%y[0]
%x[-1,0]%y[0]
%x[0,0]%y[0]
%x[1,0]%y[0]
%x[2,0]%y[0]
%x[-1,0]%x[0,0]%y[0]
%x[0,0]%x[1,0]%y[0]
%y[-1]%y[0]
"""


def token_rows(sentence, index):
    """Sentence `index` as rows of column texts: a token is a str (a row of
    one column) or a sequence of strs. A sentence of feature dicts stays as
    it is (the trainer and the tagger read it, brisko_crf.attributes).
    Anything else raises TypeError: a str sentence would read as one token
    per character."""
    if isinstance(sentence, (str, bytes)) or not is_sequence(sentence):
        raise TypeError("sentence %d must be a sequence of tokens, not %s" % (index, type(sentence).__name__))
    if is_dict_sentence(sentence):
        return sentence
    rows = []
    for t, token in enumerate(sentence):
        if isinstance(token, str):
            rows.append([token])
        elif is_sequence(token) and not isinstance(token, bytes) and all(isinstance(c, str) for c in token):
            rows.append(token)
        else:
            check_no_dicts(sentence, index)  # a dict among column rows: say so
            raise TypeError("sentence %d, token %d: a token must be a str or a sequence of strs, not %s"
                            % (index, t, type(token).__name__))
    return rows


def sentences_of(X, name="X"):
    """The sentences of X as token rows (TypeError for a str X)."""
    if isinstance(X, (str, bytes)):
        raise TypeError("%s must be a sequence of sentences, not %s" % (name, type(X).__name__))
    return [token_rows(sentence, index) for index, sentence in enumerate(X)]


def not_fitted(text):
    """scikit-learn's NotFittedError when it can be imported (it is an
    AttributeError and a ValueError), else an AttributeError."""
    try:
        from sklearn.exceptions import NotFittedError
    except ImportError:
        return AttributeError(text)
    return NotFittedError(text)


def labelled_data(X, y, X_dev=None, y_dev=None):
    """The sentences, their label lists and the held-out pairs (or None) of
    a fit, checked to match in number."""
    X = sentences_of(X)
    y = list(y)
    if len(X) != len(y):
        raise ValueError("%d sentences but %d label lists" % (len(X), len(y)))
    if (X_dev is None) != (y_dev is None):
        raise ValueError("held-out data needs both X_dev and y_dev")
    if X_dev is None:
        return X, y, None
    X_dev = sentences_of(X_dev, "X_dev")
    y_dev = list(y_dev)
    if len(X_dev) != len(y_dev):
        raise ValueError("%d held-out sentences but %d label lists" % (len(X_dev), len(y_dev)))
    return X, y, list(zip(X_dev, y_dev))


class ParamsProtocol:
    """scikit-learn's parameter protocol: the constructor's keywords are the
    parameters, each kept as the attribute of its name."""

    @classmethod
    def _param_names(cls):
        return [p for p in inspect.signature(cls.__init__).parameters if p != "self"]

    def get_params(self, deep=True):
        return {name: getattr(self, name) for name in self._param_names()}

    @staticmethod
    def _check_params(params):
        """Raises ValueError for parameters the estimator cannot take."""

    def set_params(self, **params):
        names = self._param_names()
        for name in params:
            if name not in names:
                raise ValueError("invalid parameter %r for CRF (valid: %s)" % (name, ", ".join(names)))
        self._check_params({**self.get_params(), **params})
        for name, value in params.items():
            setattr(self, name, value)
        return self

    def __repr__(self):
        defaults = inspect.signature(type(self).__init__).parameters
        changed = {k: v for k, v in self.get_params().items() if v != defaults[k].default}
        return "%s(%s)" % (type(self).__name__, ", ".join("%s=%r" % item for item in changed.items()))


class CRF(ParamsProtocol):
    """A CRF sequence labeller.

    X: a list of sentences, each a list of tokens; a token is a str or a
    sequence of column texts (all tokens of the data of one width), or a
    feature dict (brisko_crf.attributes; with the default template, dicts
    train with the implicit attribute template).
    y: a list of label lists, one label per token.
    The keywords are the library's training settings (the same names and
    ranges as the trainer's), the template (text or path) and strict (see
    Trainer: refused template lines raise ValueError unless it is False).
    fit(X, y, X_dev, y_dev) scores held-out sentences every holdout_every
    iterations; with keep_best the weights of the best held-out chunk F1
    are kept.
    """

    def __init__(self, template=DEFAULT_TEMPLATE, algorithm=0, sigma=1.0, freq_thresh=0, max_iter=10000,
                 eta=0.0001, depth=5, prior=0, thread_num=1, seed=1, period=10, sgd_sample=1000,
                 compact=0, holdout_every=1, keep_best=0, data_format=0, strict=True, l2_sigma=0.0,
                 all_transitions=0):
        self.template = template
        self.algorithm = algorithm
        self.sigma = sigma
        self.freq_thresh = freq_thresh
        self.max_iter = max_iter
        self.eta = eta
        self.depth = depth
        self.prior = prior
        self.thread_num = thread_num
        self.seed = seed
        self.period = period
        self.sgd_sample = sgd_sample
        self.compact = compact
        self.holdout_every = holdout_every
        self.keep_best = keep_best
        self.data_format = data_format
        self.strict = strict
        self.l2_sigma = l2_sigma
        self.all_transitions = all_transitions

    def fit(self, X, y, X_dev=None, y_dev=None):
        X, y, holdout = labelled_data(X, y, X_dev, y_dev)
        settings = self.get_params()
        template = settings.pop("template")
        # Feature dicts train with the implicit attribute template unless
        # templates of their own are given.
        if template == DEFAULT_TEMPLATE and dict_data(X):
            template = None
        trainer = Trainer(template, holdout=holdout, **settings)
        for sentence, labels in zip(X, y):
            trainer.add(sentence, labels)
        self._use(trainer.train())
        return self

    def _use(self, model):
        self.model_ = model
        self.tagger_ = Tagger(model)
        self.classes_ = model.labels

    def _fitted(self):
        if not hasattr(self, "tagger_"):
            raise not_fitted("this CRF is not fitted yet: call fit first")
        return self.tagger_

    def predict(self, X):
        tagger = self._fitted()
        return tagger.tag_many(sentences_of(X))

    def predict_marginals(self, X):
        tagger = self._fitted()
        return [tagger.marginals(rows) for rows in sentences_of(X)]

    def score(self, X, y):
        """Token accuracy of predict(X) against y."""
        right = total = 0
        for predicted, gold in zip(self.predict(X), y):
            if len(predicted) != len(gold):
                raise ValueError("a label list of the wrong length: %d labels for %d tokens" % (len(gold), len(predicted)))
            right += sum(p == g for p, g in zip(predicted, gold))
            total += len(gold)
        return right / total if total else 0.0

    def __getstate__(self):
        state = self.get_params()
        if hasattr(self, "model_"):
            state["model_bytes"] = self.model_.to_bytes()
        return state

    def __setstate__(self, state):
        model_bytes = state.pop("model_bytes", None)
        self.__init__(**state)
        if model_bytes is not None:
            self._use(Model.from_bytes(model_bytes))
