"""Feature dicts in Python and the same tokens in a CRFsuite data file
(brisko-crf --format crfsuite) make the same model, byte for byte, and tag
alike."""
import pytest

import brisko_crf
from brisko_crf import sklearn as sklearn_crfsuite
from conftest import quiet, run_cli


def token_dict(rows, i):
    """Features of token i: str values, a flag, numbers (one of another
    value than 1) and names that hold the file's escapes and blanks."""
    word, pos = rows[i]
    d = {"w": word.lower(), "pos": pos, "title": word.istitle(), "upper": word.isupper(), "len/4": len(word) / 4.0,
         "bias": 1.0, "a:b\\c d": pos[:1]}
    if i > 0:
        d["-1"] = {"w": rows[i - 1][0].lower(), "pos": rows[i - 1][1]}
    else:
        d["BOS"] = True
    if i + 1 < len(rows):
        d["+1:pos"] = [rows[i + 1][1]]
    return d


def dicts_of(sentences):
    return [[token_dict(rows, i) for i in range(len(rows))] for rows, _ in sentences]


def escaped(name):
    return name.replace("\\", "\\\\").replace(":", "\\:")


def write_data(path, X, y):
    """The CRFsuite data file of the tokens: the label, then NAME or
    NAME:VALUE per attribute, in python-crfsuite's reading of the dicts."""
    with open(path, "w", newline="\n") as f:
        for tokens, labels in zip(X, y):
            for d, label in zip(tokens, labels):
                cells = [label]
                for key, value in d.items():
                    if isinstance(value, str):
                        cells.append(escaped(key + ":" + value))
                    elif isinstance(value, bool):
                        if value:
                            cells.append(escaped(key))
                    elif isinstance(value, float):
                        cells.append(escaped(key) + ("" if value == 1.0 else ":%r" % value))
                    elif isinstance(value, dict):
                        cells.extend(escaped(key + ":" + k + ":" + v) for k, v in value.items())
                    else:
                        cells.extend(escaped(key + ":" + v) for v in value)
                f.write("\t".join(cells) + "\n")
            f.write("\n")


@pytest.fixture(scope="module")
def data(train_sentences, test_sentences, tmp_path_factory):
    folder = tmp_path_factory.mktemp("crfsuite-data")
    X, y = dicts_of(train_sentences[:150]), [labels for _, labels in train_sentences[:150]]
    X_test, y_test = dicts_of(test_sentences[:40]), [labels for _, labels in test_sentences[:40]]
    write_data(folder / "train.txt", X, y)
    write_data(folder / "test.txt", X_test, y_test)
    return folder, X, y, X_test, y_test


# Our settings and the same as command-line options.
RUNS = [
    ({"max_iter": 20}, ["-i", "20"]),
    ({"max_iter": 20, "freq_thresh": 1, "algorithm": 3, "sigma": 4.0}, ["-i", "20", "-f", "1", "-a", "3", "-c", "4.0"]),
]


@pytest.mark.parametrize("settings,options", RUNS, ids=["l2-dense", "l1-seen-pairs"])
def test_dicts_and_the_data_file_make_the_same_model(data, settings, options):
    folder, X, y, _, _ = data
    model = folder / "model.crf"
    run_cli("learn", "--format", "crfsuite", *options, folder / "train.txt", model)
    ours = brisko_crf.Trainer(None, list(zip(X, y)), messages=quiet, **settings).train()
    assert ours.to_bytes() == model.read_bytes()
    assert ours.takes_attributes
    # Our own estimator: its default template gives way to the attribute template.
    assert brisko_crf.CRF(**settings).fit(X, y).model_.to_bytes() == model.read_bytes()


def test_the_estimator_with_c1_and_c2_makes_the_command_lines_elastic_net_model(data):
    folder, X, y, _, _ = data
    model = folder / "enet.crf"
    # c1 0.25 and c2 0.05: |w| / 4 and w^2 / (2 * 10); seen pairs only; CRFsuite's 6 memories and delta.
    run_cli("learn", "--format", "crfsuite", "-a", "3", "-c", "4.0", "-L", "10.0", "-f", "1", "-d", "6", "-e", "1e-05",
            "-i", "21", folder / "train.txt", model)
    crf = sklearn_crfsuite.CRF(c1=0.25, c2=0.05, max_iterations=20).fit(X, y)
    assert crf.model_.to_bytes() == model.read_bytes()


def test_dicts_tag_as_the_test_command_tags_the_data_file(data):
    folder, X, y, X_test, y_test = data
    model = folder / "tagging.crf"
    run_cli("learn", "--format", "crfsuite", "-i", "20", folder / "train.txt", model)
    run_cli("test", "--format", "crfsuite", "-v", model, folder / "test.txt", folder / "result.txt")
    tagger = brisko_crf.Tagger(brisko_crf.Model.load(model))
    order = tagger.marginals(X_test[0])[0].keys()
    lines = [l.split("\t") for l in (folder / "result.txt").read_text().split("\n")]
    sentences, current = [], []
    for cells in lines:
        if cells == [""]:
            if current:
                sentences.append(current)
            current = []
        else:
            current.append(cells)
    assert len(sentences) == len(X_test)
    labels = tagger.tag_many(X_test)
    for tokens, rows, predicted in zip(X_test, sentences, labels):
        assert [r[0] for r in rows] == [label for label in y_test[X_test.index(tokens)]]
        assert [r[1] for r in rows] == predicted
        assert tagger.tag(tokens) == predicted
        best = tagger.tag_nbest(tokens, 3)
        assert best[0][0] == predicted and best[0][1] >= best[-1][1] and len(best) == 3
        # The result file prints every label's marginal to 6 significant digits, in label order.
        marginals = tagger.marginals(tokens)
        for row, m in zip(rows, marginals):
            assert [float(p) for p in row[2:]] == pytest.approx([m[k] for k in order], rel=1e-5, abs=1e-12)


def test_held_out_dicts_score_as_the_held_out_data_file(data):
    folder, X, y, X_test, y_test = data
    printed = run_cli("learn", "--format", "crfsuite", "-i", "9", "-f", "1", "-d", "6", "-e", "1e-05", "-c", "1.0",
                      "-H", folder / "test.txt", folder / "train.txt", folder / "holdout.crf")
    crf = sklearn_crfsuite.CRF(c2=0.5, max_iterations=8).fit(X, y, X_dev=X_test, y_dev=y_test)
    held_out = [l for l in printed.splitlines() if l.startswith("holdout: iter:")]
    assert len(held_out) == 9
    assert [l for l in crf.training_log_.messages if l.startswith("holdout: iter:")] == held_out
    # The log leaves out iteration 0, the start point, as CRFsuite's does.
    assert [it["num"] for it in crf.training_log_.iterations] == list(range(1, 9))
    assert [it["holdout_f1"] for it in crf.training_log_.iterations] == [float(l.split()[-1]) for l in held_out[1:]]
    assert crf.model_.to_bytes() == (folder / "holdout.crf").read_bytes()
