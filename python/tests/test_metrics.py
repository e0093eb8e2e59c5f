"""brisko_crf.metrics: sklearn-crfsuite's flat scores, with and without
scikit-learn, and chunk scores that agree with `brisko-crf eval`."""
import json

import pytest

import brisko_crf
from brisko_crf import metrics
from brisko_crf import sklearn as sklearn_crfsuite
from conftest import run_cli


@pytest.fixture(scope="module")
def tagged(sample_model, test_sentences):
    tagger = brisko_crf.Tagger(sample_model)
    gold = [labels for _, labels in test_sentences]
    return gold, tagger.tag_many([rows for rows, _ in test_sentences])


def test_chunk_scores_are_those_of_the_eval_command(tagged, test_sentences, tmp_path):
    gold, predicted = tagged
    result = tmp_path / "result.tsv"
    with open(result, "w") as f:
        for (rows, _), g, p in zip(test_sentences, gold, predicted):
            f.writelines("%s\t%s\t%s\n" % ("\t".join(r), a, b) for r, a, b in zip(rows, g, p))
            f.write("\n")
    assert metrics.chunk_report(gold, predicted) == run_cli("eval", result)
    report = json.loads(run_cli("eval", "-j", result))
    assert metrics.chunk_report(gold, predicted, output_dict=True) == report
    assert metrics.chunk_f1(gold, predicted) == pytest.approx(report["chunks"]["f1"], abs=1e-6)
    assert 0.8 < metrics.chunk_f1(gold, predicted) < 1
    iobes = json.loads(run_cli("eval", "-j", "-c", "iobes", result))
    assert metrics.chunk_f1(gold, predicted, scheme="iobes") == pytest.approx(iobes["chunks"]["f1"], abs=1e-6)


def test_chunk_scores_refuse_what_the_file_cannot_hold():
    with pytest.raises(ValueError, match="sentence 0: 2 gold labels but 1 predicted"):
        metrics.chunk_f1([["B-NP", "I-NP"]], [["B-NP"]])
    with pytest.raises(ValueError, match="holds a tab"):
        metrics.chunk_f1([["B\tNP"]], [["O"]])
    with pytest.raises(ValueError, match="scheme must be"):
        metrics.chunk_f1([["O"]], [["O"]], scheme="bilou")


FLAT = [
    ("flat_precision_score", {"average": "weighted"}),
    ("flat_recall_score", {"average": "macro"}),
    ("flat_f1_score", {"average": "micro"}),
    ("flat_f1_score", {"average": None}),
    ("flat_fbeta_score", {"beta": 0.5, "average": "weighted"}),
]


@pytest.mark.parametrize("name,kwargs", FLAT, ids=["%s-%s" % (n, k["average"]) for n, k in FLAT])
def test_flat_scores_without_scikit_learn_equal_its_scores(tagged, monkeypatch, name, kwargs):
    pytest.importorskip("sklearn")
    gold, predicted = tagged
    labels = sorted(set(l for ys in gold for l in ys) - {"O"})
    score = getattr(metrics, name)
    with_sklearn = score(gold, predicted, labels=labels, **kwargs)
    monkeypatch.setattr(metrics, "sklearn_metrics", lambda: None)
    without = score(gold, predicted, labels=labels, **kwargs)
    assert without == pytest.approx(list(with_sklearn) if kwargs["average"] is None else with_sklearn, abs=1e-12)


def test_accuracy_sequence_accuracy_and_report(tagged, monkeypatch):
    gold, predicted = tagged
    tokens = sum(len(g) for g in gold)
    right = sum(a == b for g, p in zip(gold, predicted) for a, b in zip(g, p))
    assert metrics.flat_accuracy_score(gold, predicted) == pytest.approx(right / tokens, abs=1e-12)
    whole = sum(g == p for g, p in zip(gold, predicted)) / len(gold)
    assert metrics.sequence_accuracy_score(gold, predicted) == whole
    assert metrics.sequence_accuracy_score([], []) == 0
    report = metrics.flat_classification_report(gold, predicted, labels=["B-NP", "I-NP"], digits=3)
    assert "B-NP" in report and "I-NP" in report
    monkeypatch.setattr(metrics, "sklearn_metrics", lambda: None)
    assert metrics.flat_accuracy_score(gold, predicted) == pytest.approx(right / tokens, abs=1e-12)
    plain = metrics.flat_classification_report(gold, predicted, labels=["B-NP", "I-NP"], output_dict=True)
    assert set(plain) == {"B-NP", "I-NP"} and plain["B-NP"]["support"] == sum(g.count("B-NP") for g in gold)


def test_reachable_as_sklearn_crfsuite_metrics():
    assert sklearn_crfsuite.metrics is metrics is brisko_crf.metrics
    from brisko_crf.sklearn import metrics as again
    assert again.flat_f1_score is metrics.flat_f1_score
