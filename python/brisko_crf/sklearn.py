"""sklearn-crfsuite's CRF estimator on this library.

A script written for sklearn-crfsuite runs with one changed line:

    from brisko_crf import sklearn as sklearn_crfsuite
    from brisko_crf.sklearn import metrics

The keywords are sklearn-crfsuite's, with its defaults (None: CRFsuite's
default) and its scales: c1 multiplies the L1 norm of the weights, c2 their
squared L2 norm, both added to the negative log-likelihood summed over the
training sentences. Two keywords are ours: threads (training threads) and
template (templates for tokens given as column texts; tokens given as
feature dicts need none). A keyword this library cannot honour raises
ValueError when it is set.
"""
import math
import os

from . import metrics  # noqa: F401  (sklearn_crfsuite.metrics after the import change)
from ._core import Model
from .attributes import dict_data
from .estimator import DEFAULT_TEMPLATE, ParamsProtocol, labelled_data, not_fitted, sentences_of
from .model_data import cells_of
from .tagger import Tagger
from .trainer import Trainer, training_settings

INT_MAX = 2147483647

# CRFsuite's algorithms and ours.
ALGORITHMS = {"lbfgs": 0, "l2sgd": 4, "ap": 1, "averaged-perceptron": 1, "pa": 2, "passive-aggressive": 2}
REFUSED_ALGORITHMS = {"arow": "AROW is not one of this library's algorithms (use 'pa' or 'ap')"}

# The keywords each algorithm takes, with CRFsuite's default for None.
# Keywords of another algorithm raise ValueError when set, as CRFsuite
# refuses a parameter its algorithm does not have.
ALGORITHM_KEYWORDS = {
    "lbfgs": {"c1": 0.0, "c2": 1.0, "max_iterations": INT_MAX, "num_memories": 6, "epsilon": 1e-5,
              "period": 10, "delta": 1e-5, "linesearch": "MoreThuente", "max_linesearch": 20},
    "l2sgd": {"c2": 1.0, "max_iterations": 1000, "period": 10, "delta": 1e-6, "calibration_eta": 0.1,
              "calibration_rate": 2.0, "calibration_samples": 1000, "calibration_candidates": 10,
              "calibration_max_trials": 20},
    "ap": {"max_iterations": 100, "epsilon": 0.0, "averaging": True},
    "pa": {"max_iterations": 100, "epsilon": 0.0, "pa_type": 1, "c": 1.0, "error_sensitive": True,
           "averaging": True},
}
ALGORITHM_KEYWORDS["averaged-perceptron"] = ALGORITHM_KEYWORDS["ap"]
ALGORITHM_KEYWORDS["passive-aggressive"] = ALGORITHM_KEYWORDS["pa"]

# Keywords whose only honoured value is CRFsuite's default, and why.
ONLY_DEFAULT = {
    ("lbfgs", "epsilon"): "our L-BFGS stops on the relative change of the objective only (delta)",
    ("lbfgs", "period"): "our L-BFGS stops when the objective changed by less than delta in 3 iterations "
                         "in a row; it has no period",
    ("lbfgs", "linesearch"): "our L-BFGS has the More-Thuente line search only",
    ("lbfgs", "max_linesearch"): "our line search tries at most 20 steps",
    ("l2sgd", "calibration_eta"): "our learning-rate calibration has no settable first rate",
    ("l2sgd", "calibration_rate"): "our learning-rate calibration has no settable rate factor",
    ("l2sgd", "calibration_candidates"): "our learning-rate calibration has no settable candidate count",
    ("l2sgd", "calibration_max_trials"): "our learning-rate calibration has no settable trial count",
    ("ap", "epsilon"): "our averaged perceptron always runs max_iterations passes",
    ("ap", "averaging"): "our averaged perceptron always averages",
    ("pa", "epsilon"): "our passive-aggressive learner always runs max_iterations passes",
    ("pa", "pa_type"): "our passive-aggressive learner is PA-I (pa_type 1) only",
    ("pa", "error_sensitive"): "our passive-aggressive loss always counts the wrong labels",
    ("pa", "averaging"): "our passive-aggressive learner always averages",
}
ALGORITHM_KEYWORDS_SET = set(k for keys in ALGORITHM_KEYWORDS.values() for k in keys)


class TrainingLog:
    """What training reported: iterations, one dict each ("num", from 1
    as in CRFsuite's log, "loss",
    "diff", "active_features", and with held-out data "holdout_accuracy" and
    "holdout_f1", fractions), and the held-out scores by iteration."""

    def __init__(self):
        self.iterations = []
        self.messages = []

    @property
    def last_iteration(self):
        return self.iterations[-1] if self.iterations else None

    def entry(self, num):
        """The dict of iteration `num` (the held-out line of an iteration
        may come before or after its progress report)."""
        for it in reversed(self.iterations[-2:]):
            if it["num"] == num:
                return it
        it = {"num": num}
        self.iterations.append(it)
        return it

    # Our iteration 0 is the start point, which CRFsuite's log leaves out.
    def progress(self, iteration, objective, diff, active):
        if iteration > 0:
            self.entry(iteration).update(loss=objective, diff=diff, active_features=active)

    def message(self, line):
        self.messages.append(line)
        words = line.split()
        # "holdout: iter: K accuracy: A f1: F"
        if len(words) == 7 and words[0] == "holdout:" and words[1] == "iter:":
            if int(words[2]) > 0:
                self.entry(int(words[2])).update(holdout_accuracy=float(words[4]), holdout_f1=float(words[6]))

    def __repr__(self):
        return "<TrainingLog: %d iterations>" % len(self.iterations)


def keyword_value(params, algorithm, name):
    """The value of an algorithm's keyword: given, or CRFsuite's default."""
    value = params.get(name)
    return ALGORITHM_KEYWORDS[algorithm][name] if value is None else value


def positive_number(name, value, allow_zero=True):
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value) or \
            value < 0 or (value == 0 and not allow_zero):
        raise ValueError("%s must be a %s number, not %r" % (name, "non-negative" if allow_zero else "positive", value))
    return float(value)


def whole_number(name, value, least):
    if isinstance(value, bool) or not isinstance(value, int) and not (isinstance(value, float) and value.is_integer()):
        raise ValueError("%s must be a whole number, not %r" % (name, value))
    if value < least:
        raise ValueError("%s must be at least %d, not %r" % (name, least, value))
    return int(value)


def library_settings(params):
    """The library's training settings for the estimator's keywords, or
    ValueError for a keyword that cannot be honoured."""
    algorithm = params.get("algorithm")
    algorithm = "lbfgs" if algorithm is None else algorithm
    if algorithm in REFUSED_ALGORITHMS:
        raise ValueError("algorithm=%r: %s" % (algorithm, REFUSED_ALGORITHMS[algorithm]))
    if algorithm not in ALGORITHMS:
        raise ValueError("algorithm must be one of 'lbfgs', 'l2sgd', 'ap', 'pa', not %r" % (algorithm,))
    for name in ("variance", "gamma"):
        if params.get(name) is not None:
            raise ValueError("%s=%r: it is a keyword of AROW, which this library does not have"
                             % (name, params[name]))
    if params.get("trainer_cls") is not None:
        raise ValueError("trainer_cls: this estimator trains with the library itself, not a pycrfsuite Trainer")
    own = ALGORITHM_KEYWORDS[algorithm]
    for name in sorted(ALGORITHM_KEYWORDS_SET - set(own)):
        if params.get(name) is not None:
            raise ValueError("%s=%r is not a keyword of algorithm %r (its keywords: %s)"
                             % (name, params[name], algorithm, ", ".join(sorted(own))))
    short = "ap" if ALGORITHMS[algorithm] == 1 else "pa" if ALGORITHMS[algorithm] == 2 else algorithm
    for (alg, name), why in ONLY_DEFAULT.items():
        value = params.get(name)
        if alg == short and value is not None and value != own[name]:
            raise ValueError("%s=%r cannot be honoured: %s (leave it None or %r)" % (name, value, why, own[name]))

    settings = {}
    if "max_iterations" in own:
        settings["max_iter"] = whole_number("max_iterations", keyword_value(params, algorithm, "max_iterations"), 1)
    if short == "lbfgs":
        # Our iteration 0 is the start point, which CRFsuite does not count:
        # its iteration k is our iteration k.
        settings["max_iter"] = min(INT_MAX, settings["max_iter"] + 1)
        c1 = positive_number("c1", keyword_value(params, algorithm, "c1"))
        c2 = positive_number("c2", keyword_value(params, algorithm, "c2"))
        settings["depth"] = whole_number("num_memories", keyword_value(params, algorithm, "num_memories"), 1)
        settings["eta"] = positive_number("delta", keyword_value(params, algorithm, "delta"))
        if c1 > 0:
            # Orthant-wise L-BFGS: the L1 term is |w| / sigma; the L2 term
            # w^2 / (2 l2_sigma) joins it under the elastic net.
            settings["algorithm"] = 3
            settings["sigma"] = 1.0 / c1
            if c2 > 0:
                settings["l2_sigma"] = 1.0 / (2.0 * c2)
        else:
            # c2 |w|^2 is our w^2 / (2 sigma); without either penalty the
            # largest finite sigma leaves the likelihood alone.
            settings["algorithm"] = 0
            settings["sigma"] = 1.0 / (2.0 * c2) if c2 > 0 else 1e300
    elif short == "l2sgd":
        c2 = positive_number("c2", keyword_value(params, algorithm, "c2"), allow_zero=False)
        settings["algorithm"] = 4
        settings["sigma"] = 1.0 / (2.0 * c2)
        settings["period"] = whole_number("period", keyword_value(params, algorithm, "period"), 1)
        settings["eta"] = positive_number("delta", keyword_value(params, algorithm, "delta"))
        settings["sgd_sample"] = whole_number("calibration_samples",
                                              keyword_value(params, algorithm, "calibration_samples"), 1)
    elif short == "ap":
        settings["algorithm"] = 1
    else:
        settings["algorithm"] = 2
        settings["sigma"] = positive_number("c", keyword_value(params, algorithm, "c"), allow_zero=False)

    min_freq = params.get("min_freq")
    min_freq = 0 if min_freq is None else positive_number("min_freq", min_freq)
    states = bool(params.get("all_possible_states"))
    transitions = bool(params.get("all_possible_transitions"))
    # Without all_possible_states only the attribute-label pairs seen in
    # training get weights: a slot needs one gold occurrence at least.
    freq = int(math.ceil(min_freq))
    settings["freq_thresh"] = freq if states else max(freq, 1)
    if transitions and settings["freq_thresh"] > 0:
        settings["all_transitions"] = 1
    threads = params.get("threads")
    settings["thread_num"] = whole_number("threads", 1 if threads is None else threads, 1)
    return settings


def feature_name(template, text, attributes):
    """The attribute of a state feature: the attribute name for a model of
    feature dicts, else the template and the feature's cell texts
    ("%x[0,0]%y[0]=the")."""
    cells = cells_of(text)
    if attributes:
        return "/".join(cells)
    return template + "=" + "/".join(cells)


class CRF(ParamsProtocol):
    """sklearn-crfsuite's CRF: a linear-chain CRF over sentences of
    feature dicts (or of column texts, with our template keyword).

    X: a list of sentences, each a list of tokens; a token is a dict of
    features (see brisko_crf.attributes) or a str / a sequence of column
    texts read by `template`. y: the label lists.
    """

    def __init__(self, algorithm=None, min_freq=None, all_possible_states=None, all_possible_transitions=None,
                 c1=None, c2=None, max_iterations=None, num_memories=None, epsilon=None, period=None, delta=None,
                 linesearch=None, max_linesearch=None, calibration_eta=None, calibration_rate=None,
                 calibration_samples=None, calibration_candidates=None, calibration_max_trials=None, pa_type=None,
                 c=None, error_sensitive=None, averaging=None, variance=None, gamma=None, verbose=False,
                 model_filename=None, keep_tempfiles=False, trainer_cls=None, threads=None, template=None):
        self.algorithm = algorithm
        self.min_freq = min_freq
        self.all_possible_states = all_possible_states
        self.all_possible_transitions = all_possible_transitions
        self.c1 = c1
        self.c2 = c2
        self.max_iterations = max_iterations
        self.num_memories = num_memories
        self.epsilon = epsilon
        self.period = period
        self.delta = delta
        self.linesearch = linesearch
        self.max_linesearch = max_linesearch
        self.calibration_eta = calibration_eta
        self.calibration_rate = calibration_rate
        self.calibration_samples = calibration_samples
        self.calibration_candidates = calibration_candidates
        self.calibration_max_trials = calibration_max_trials
        self.pa_type = pa_type
        self.c = c
        self.error_sensitive = error_sensitive
        self.averaging = averaging
        self.variance = variance
        self.gamma = gamma
        self.verbose = verbose
        self.model_filename = model_filename
        self.keep_tempfiles = keep_tempfiles
        self.trainer_cls = trainer_cls
        self.threads = threads
        self.template = template
        library_settings(self.get_params())

    # set_params refuses a keyword this library cannot honour.
    @staticmethod
    def _check_params(params):
        library_settings(params)

    # ---- training ----

    def fit(self, X, y, X_dev=None, y_dev=None):
        """Trains on the sentences X with the label lists y; with X_dev and
        y_dev, held-out scores of every iteration go to training_log_."""
        settings = library_settings(self.get_params())
        X, y, holdout = labelled_data(X, y, X_dev, y_dev)
        if "l2_sigma" in settings and "l2_sigma" not in training_settings():
            raise ValueError("c1 and c2 together need the elastic net (the setting l2_sigma), "
                             "which this build of the library does not have")
        log = TrainingLog()
        verbose = self.verbose

        def message(line):
            log.message(line)
            if verbose:
                print(line)

        template = self.template
        if template is None:
            template = None if dict_data(X) else DEFAULT_TEMPLATE
        trainer = Trainer(template, holdout=holdout, progress=log.progress, messages=message, **settings)
        for sentence, labels in zip(X, y):
            trainer.add(sentence, labels)
        model = trainer.train(self.model_filename)
        self.training_log_ = log
        self._use(model)
        return self

    def _use(self, model):
        self.model_ = model
        self.tagger_ = Tagger(model)
        self.classes_ = list(model.labels)
        self.size_ = len(model.to_bytes())
        self._features = None

    def _fitted(self):
        """The tagger; an unfitted CRF with a model_filename that names a
        file uses that model, as sklearn-crfsuite's does."""
        if not hasattr(self, "tagger_"):
            if self.model_filename is None or not os.path.exists(self.model_filename):
                raise not_fitted("this CRF is not fitted yet: call fit first")
            self._use(Model.load(self.model_filename))
        return self.tagger_

    # ---- tagging ----

    def predict(self, X):
        """The best label list of every sentence."""
        return self._fitted().tag_many(sentences_of(X))

    def predict_single(self, xseq):
        """The best labels of one sentence."""
        return self._fitted().tag(sentences_of([xseq])[0])

    def predict_marginals(self, X):
        """Per sentence and token, a dict from label to its marginal probability."""
        tagger = self._fitted()
        return [tagger.marginals(sentence) for sentence in sentences_of(X)]

    def predict_marginals_single(self, xseq):
        return self._fitted().marginals(sentences_of([xseq])[0])

    def score(self, X, y):
        """Token accuracy of predict(X) against y."""
        return metrics.flat_accuracy_score(list(y), self.predict(X))

    # ---- the model's weights ----

    def _state_and_transitions(self):
        if self._features is None:
            model = self.model_
            templates = model.templates
            labels = model.labels
            attributes = model.takes_attributes
            state = {}
            for index, template in enumerate(templates):
                if template.count("%y[") != 1 or "%x[" not in template:
                    continue
                for text, _, weights in model.features(index):
                    name = feature_name(template, text, attributes)
                    for label, w in zip(labels, weights):
                        if w != 0:
                            state[(name, label)] = w
            # Label pairs without a weight (pruned, or ended at zero) read as 0.
            transitions = {pair: w for pair, w in model.transitions.items() if w != 0}
            self._features = (state, transitions)
        return self._features

    @property
    def state_features_(self):
        """{(attribute, label): weight} of every nonzero state weight."""
        self._fitted()
        return self._state_and_transitions()[0]

    @property
    def transition_features_(self):
        """{(label from, label to): weight} of the label transitions with a
        nonzero weight."""
        self._fitted()
        return self._state_and_transitions()[1]

    @property
    def attributes_(self):
        """The attributes the model holds weights for, sorted."""
        return sorted(set(name for name, _ in self.state_features_))

    @property
    def num_attributes_(self):
        return len(self.attributes_)

    # ---- pickling: the parameters and the model file's bytes ----

    def __getstate__(self):
        state = {"params": self.get_params()}
        if hasattr(self, "model_"):
            state["model_bytes"] = self.model_.to_bytes()
            state["training_log"] = getattr(self, "training_log_", None)
        return state

    def __setstate__(self, state):
        self.__init__(**state["params"])
        if "model_bytes" in state:
            self._use(Model.from_bytes(state["model_bytes"]))
            self.training_log_ = state["training_log"]

