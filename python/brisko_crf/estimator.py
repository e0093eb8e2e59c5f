"""CRF: an estimator with scikit-learn's conventions (fit, predict, score,
get_params, set_params, pickling), without importing scikit-learn."""
import inspect

from ._core import Model, Tagger
from .trainer import Trainer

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


def token_rows(sentence):
    """A sentence's tokens as rows of column texts; a token given as a str
    is a row of one column."""
    return [[token] if isinstance(token, str) else token for token in sentence]


class CRF:
    """A CRF sequence labeller.

    X: a list of sentences, each a list of tokens; a token is a str or a
    sequence of column texts (all tokens of the data of one width).
    y: a list of label lists, one label per token.
    The keywords are the library's training settings (the same names and
    ranges as the trainer's) and the template (text or path).
    """

    def __init__(self, template=DEFAULT_TEMPLATE, algorithm=0, sigma=1.0, freq_thresh=0, max_iter=10000,
                 eta=0.0001, depth=5, prior=0, thread_num=1, seed=1, period=10, sgd_sample=1000,
                 compact=0, holdout_every=1, keep_best=0):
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

    @classmethod
    def _param_names(cls):
        return [p for p in inspect.signature(cls.__init__).parameters if p != "self"]

    def get_params(self, deep=True):
        return {name: getattr(self, name) for name in self._param_names()}

    def set_params(self, **params):
        names = self._param_names()
        for name, value in params.items():
            if name not in names:
                raise ValueError("invalid parameter %r for CRF (valid: %s)" % (name, ", ".join(names)))
            setattr(self, name, value)
        return self

    def fit(self, X, y):
        if len(X) != len(y):
            raise ValueError("%d sentences but %d label lists" % (len(X), len(y)))
        settings = self.get_params()
        template = settings.pop("template")
        trainer = Trainer(template, **settings)
        for sentence, labels in zip(X, y):
            trainer.add(token_rows(sentence), labels)
        self._use(trainer.train())
        return self

    def _use(self, model):
        self.model_ = model
        self.tagger_ = Tagger(model)
        self.classes_ = model.labels

    def _fitted(self):
        if not hasattr(self, "tagger_"):
            raise AttributeError("this CRF is not fitted yet: call fit first")
        return self.tagger_

    def predict(self, X):
        tagger = self._fitted()
        return [tagger.tag(token_rows(sentence)) for sentence in X]

    def predict_marginals(self, X):
        tagger = self._fitted()
        return [tagger.marginals(token_rows(sentence)) for sentence in X]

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

    def __repr__(self):
        changed = {k: v for k, v in self.get_params().items()
                   if v != inspect.signature(CRF.__init__).parameters[k].default}
        return "CRF(%s)" % ", ".join("%s=%r" % item for item in changed.items())
