"""brisko_crf.sklearn: sklearn-crfsuite's CRF keywords, scales and
attributes on the library, and its place in scikit-learn's tools."""
import pickle

import pytest

import brisko_crf
from brisko_crf import sklearn as sklearn_crfsuite
from brisko_crf.sklearn import metrics
from conftest import quiet

TEMPLATE = "%x[-1,0]%y[0]\n%x[0,0]%y[0]\n%x[1,0]%y[0]\n%x[0,1]%y[0]\n%y[-1]%y[0]\n"


@pytest.fixture(scope="module")
def data(train_sentences):
    return [rows for rows, _ in train_sentences], [labels for _, labels in train_sentences]


def our_model(X, y, **settings):
    return brisko_crf.Trainer(TEMPLATE, list(zip(X, y)), messages=quiet, **settings).train().to_bytes()


# sklearn-crfsuite's keywords and the library's settings that train the same
# model: c2 |w|^2 is w^2 / (2 sigma); c1 |w| is |w| / sigma; without
# all_possible_states only the attribute-label pairs seen in training get
# weights (freq_thresh 1); num_memories defaults to CRFsuite's 6; CRFsuite's
# L-BFGS iterations do not count the start point, our iteration 0.
SAME_MODEL = [
    ({"c2": 0.5, "max_iterations": 25},
     {"algorithm": 0, "sigma": 1.0, "freq_thresh": 1, "depth": 6, "max_iter": 26, "eta": 1e-5}),
    ({"c1": 0.0, "c2": 0.25, "max_iterations": 25, "num_memories": 5, "delta": 1e-4},
     {"algorithm": 0, "sigma": 2.0, "freq_thresh": 1, "depth": 5, "max_iter": 26, "eta": 1e-4}),
    ({"c1": 0.5, "c2": 0.0, "max_iterations": 25},
     {"algorithm": 3, "sigma": 2.0, "freq_thresh": 1, "depth": 6, "max_iter": 26, "eta": 1e-5}),
    ({"c2": 0.5, "max_iterations": 25, "all_possible_states": True, "all_possible_transitions": True},
     {"algorithm": 0, "sigma": 1.0, "freq_thresh": 0, "depth": 6, "max_iter": 26, "eta": 1e-5}),
    ({"c2": 0.5, "max_iterations": 25, "min_freq": 2, "all_possible_transitions": True},
     {"algorithm": 0, "sigma": 1.0, "freq_thresh": 2, "all_transitions": 1, "depth": 6, "max_iter": 26,
      "eta": 1e-5}),
    ({"algorithm": "l2sgd", "c2": 0.5, "max_iterations": 5},
     {"algorithm": 4, "sigma": 1.0, "freq_thresh": 1, "max_iter": 5, "eta": 1e-6}),
    ({"algorithm": "ap", "max_iterations": 5}, {"algorithm": 1, "freq_thresh": 1, "max_iter": 5}),
    ({"algorithm": "pa", "c": 0.5, "max_iterations": 5},
     {"algorithm": 2, "sigma": 0.5, "freq_thresh": 1, "max_iter": 5}),
]


@pytest.mark.parametrize("keywords,settings", SAME_MODEL, ids=[str(k) for k, _ in SAME_MODEL])
def test_keywords_train_the_model_of_their_settings(data, keywords, settings):
    X, y = data[0][:120], data[1][:120]
    crf = sklearn_crfsuite.CRF(template=TEMPLATE, **keywords).fit(X, y)
    assert crf.model_.to_bytes() == our_model(X, y, **settings)


REFUSED = [
    ({"algorithm": "arow"}, "AROW"),
    ({"variance": 1.0}, "AROW"),
    ({"gamma": 1.0}, "AROW"),
    ({"algorithm": "newton"}, "algorithm must be"),
    ({"linesearch": "Backtracking"}, "More-Thuente"),
    ({"max_linesearch": 5}, "20 steps"),
    ({"period": 3}, "period"),
    ({"epsilon": 1e-3}, "delta"),
    ({"algorithm": "l2sgd", "c1": 0.1}, "not a keyword of algorithm 'l2sgd'"),
    ({"c": 2.0}, "not a keyword of algorithm 'lbfgs'"),
    ({"algorithm": "pa", "pa_type": 2}, "PA-I"),
    ({"algorithm": "ap", "averaging": False}, "always averages"),
    ({"algorithm": "l2sgd", "calibration_eta": 0.5}, "calibration"),
    ({"c2": -1.0}, "c2 must be a non-negative number"),
    ({"max_iterations": 0}, "max_iterations must be at least 1"),
    ({"threads": 0}, "threads must be at least 1"),
    ({"trainer_cls": object}, "trainer_cls"),
]


@pytest.mark.parametrize("keywords,why", REFUSED, ids=[str(k) for k, _ in REFUSED])
def test_what_cannot_be_honoured_raises_value_error(keywords, why):
    with pytest.raises(ValueError, match=why):
        sklearn_crfsuite.CRF(**keywords)
    crf = sklearn_crfsuite.CRF()
    with pytest.raises(ValueError, match=why):
        crf.set_params(**keywords)
    assert crf.get_params() == sklearn_crfsuite.CRF().get_params()


def test_defaults_are_sklearn_crfsuites():
    params = sklearn_crfsuite.CRF().get_params()
    ours = {"threads", "template"}
    assert all(v is None for k, v in params.items() if k not in ("verbose", "keep_tempfiles"))
    assert params["verbose"] is False and params["keep_tempfiles"] is False
    assert set(params) - ours == {
        "algorithm", "min_freq", "all_possible_states", "all_possible_transitions", "c1", "c2", "max_iterations",
        "num_memories", "epsilon", "period", "delta", "linesearch", "max_linesearch", "calibration_eta",
        "calibration_rate", "calibration_samples", "calibration_candidates", "calibration_max_trials", "pa_type",
        "c", "error_sensitive", "averaging", "variance", "gamma", "verbose", "model_filename", "keep_tempfiles",
        "trainer_cls"}


def test_all_possible_transitions_keeps_every_label_pair(data):
    X, y = data[0][:120], data[1][:120]
    labels = sorted(set(l for ys in y for l in ys))
    seen = set((a, b) for ys in y for a, b in zip(ys, ys[1:]))
    assert len(seen) < len(labels) ** 2
    seen_only = sklearn_crfsuite.CRF(template=TEMPLATE, c2=0.5, max_iterations=20).fit(X, y)
    every = sklearn_crfsuite.CRF(template=TEMPLATE, c2=0.5, max_iterations=20,
                                 all_possible_transitions=True).fit(X, y)
    assert set(seen_only.transition_features_) == seen
    assert set(every.transition_features_) == set((a, b) for a in labels for b in labels)
    # The state features stay those of the seen pairs in both.
    assert set(every.state_features_) == set(seen_only.state_features_)


def test_fitted_attributes_prediction_and_held_out_log(data, tmp_path):
    X, y = data
    path = tmp_path / "model.crf"
    crf = sklearn_crfsuite.CRF(template=TEMPLATE, c1=0.05, c2=0.0, max_iterations=30, model_filename=str(path))
    crf.fit(X[:200], y[:200], X_dev=X[200:260], y_dev=y[200:260])
    assert path.read_bytes() == crf.model_.to_bytes() and crf.size_ == len(path.read_bytes())
    # An unfitted CRF naming the model file tags with it.
    assert sklearn_crfsuite.CRF(model_filename=str(path)).predict(X[260:270]) == crf.predict(X[260:270])
    assert crf.classes_ == sorted(set(l for ys in y[:200] for l in ys))
    log = crf.training_log_
    assert log.last_iteration["num"] == len(log.iterations) and len(log.iterations) >= 2
    assert all(0 < it["holdout_f1"] <= 1 and 0 < it["holdout_accuracy"] <= 1 for it in log.iterations)
    assert all(it["loss"] > 0 for it in log.iterations)
    predicted = crf.predict(X[260:300])
    assert crf.predict_single(X[260]) == predicted[0]
    marginals = crf.predict_marginals_single(X[260])
    assert [max(t, key=t.get) for t in marginals] == predicted[0]
    assert crf.predict_marginals(X[260:262])[0] == marginals
    assert crf.score(X[260:300], y[260:300]) == metrics.flat_accuracy_score(y[260:300], predicted)
    # L1 leaves some weights at zero: the state features are the others.
    state = crf.state_features_
    assert state and all(w != 0 for w in state.values())
    assert len(state) < crf.model_.num_weights
    assert crf.num_attributes_ == len(crf.attributes_) == len(set(a for a, _ in state))
    assert all(label in crf.classes_ for _, label in state)
    assert all(a.startswith("%x[") for a in crf.attributes_)


def test_unfitted_and_pickle(data):
    X, y = data
    crf = sklearn_crfsuite.CRF(template=TEMPLATE, c2=0.5, max_iterations=20)
    with pytest.raises(AttributeError, match="not fitted"):
        crf.predict(X[:2])
    crf.fit(X[:100], y[:100])
    again = pickle.loads(pickle.dumps(crf))
    assert again.get_params() == crf.get_params()
    assert again.model_.to_bytes() == crf.model_.to_bytes()
    assert again.predict(X[100:120]) == crf.predict(X[100:120])
    assert again.transition_features_ == crf.transition_features_
    assert again.training_log_.iterations == crf.training_log_.iterations


def test_scikit_learn_model_selection_with_two_jobs(data):
    model_selection = pytest.importorskip("sklearn.model_selection")
    sk_metrics = pytest.importorskip("sklearn.metrics")
    X, y = data[0][:160], data[1][:160]
    crf = sklearn_crfsuite.CRF(template=TEMPLATE, max_iterations=20)
    scores = model_selection.cross_val_score(crf, X, y, cv=2, n_jobs=2)
    assert len(scores) == 2 and all(0.8 < s < 1 for s in scores)
    labels = sorted(set(l for ys in y for l in ys) - {"O"})
    f1 = sk_metrics.make_scorer(metrics.flat_f1_score, average="weighted", labels=labels)
    grid = model_selection.GridSearchCV(crf, {"c2": [0.05, 1.0]}, cv=2, n_jobs=2, scoring=f1, error_score="raise")
    grid.fit(X, y)
    assert grid.best_params_["c2"] in (0.05, 1.0) and 0.5 < grid.best_score_ < 1
    search = model_selection.RandomizedSearchCV(crf, {"c2": [0.01, 0.1, 1.0], "max_iterations": [10, 20]},
                                                n_iter=3, cv=2, n_jobs=2, scoring=f1, random_state=0,
                                                error_score="raise")
    search.fit(X, y)
    assert len(search.cv_results_["params"]) == 3
    best = search.best_estimator_
    assert best.get_params()["c2"] == search.best_params_["c2"]
    assert len(best.predict(X[:5])) == 5
