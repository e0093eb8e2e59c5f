"""CRF follows scikit-learn's conventions and works in its tools."""
import pickle
import subprocess
import sys

import pytest

import brisko_crf
from conftest import quiet

SMALL = {"template": "%x[-1,0]%y[0]\n%x[0,0]%y[0]\n%x[1,0]%y[0]\n%x[0,1]%y[0]\n%y[-1]%y[0]\n", "max_iter": 40}


@pytest.fixture(scope="module")
def data(train_sentences):
    return [rows for rows, _ in train_sentences], [labels for _, labels in train_sentences]


def test_fit_predict_score_and_marginals(data):
    X, y = data
    crf = brisko_crf.CRF(**SMALL).fit(X[:200], y[:200])
    predicted = crf.predict(X[200:])
    assert [len(p) for p in predicted] == [len(s) for s in X[200:]]
    assert crf.score(X[200:], y[200:]) > 0.85
    marginals = crf.predict_marginals(X[200:202])
    assert all(abs(sum(token.values()) - 1) < 1e-6 for sentence in marginals for token in sentence)
    assert [max(t, key=t.get) for t in marginals[0]] == predicted[0]


def test_params_round_trip_and_pickle_keeps_the_model(data):
    X, y = data
    crf = brisko_crf.CRF(**SMALL)
    assert crf.get_params()["max_iter"] == 40
    assert crf.set_params(sigma=2.0) is crf and crf.sigma == 2.0
    with pytest.raises(ValueError):
        crf.set_params(no_such=1)
    crf.fit(X[:50], y[:50])
    again = pickle.loads(pickle.dumps(crf))
    assert again.get_params() == crf.get_params()
    assert again.model_.to_bytes() == crf.model_.to_bytes()
    assert again.predict(X[50:60]) == crf.predict(X[50:60])


def test_cross_val_score_and_grid_search(data):
    model_selection = pytest.importorskip("sklearn.model_selection")
    X, y = data
    scores = model_selection.cross_val_score(brisko_crf.CRF(**SMALL), X, y, cv=3)
    print("3-fold token accuracy on the sample:", ", ".join("%.4f" % s for s in scores))
    assert len(scores) == 3 and all(0.85 < s < 1 for s in scores)
    grid = model_selection.GridSearchCV(brisko_crf.CRF(**SMALL), {"sigma": [0.5, 4.0]}, cv=2)
    grid.fit(X[:150], y[:150])
    assert grid.best_params_["sigma"] in (0.5, 4.0)
    assert grid.score(X[150:], y[150:]) > 0.85


def test_import_does_not_need_scikit_learn():
    code = "import sys; sys.modules['sklearn'] = None; import brisko_crf; brisko_crf.CRF(); print('ok')"
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert done.stdout.strip() == "ok", done.stderr
