"""The mistakes users make with the Python package raise at once, with a
message that names the mistake, instead of training or tagging something
else in silence."""
import os
import pickle
import tempfile

import pytest

import brisko_crf
from conftest import TEMPLATE, quiet

GOOD = "%x[0,0]%y[0]\n%y[-1]%y[0]\n"
SENTENCES = [([["a", "x"], ["b", "y"]], ["A", "B"]), ([["b", "y"], ["a", "x"]], ["B", "A"])]


def trainer(template=GOOD, **keywords):
    keywords.setdefault("max_iter", 3)
    return brisko_crf.Trainer(template, SENTENCES, messages=quiet, **keywords)


# ---- templates ----

@pytest.mark.parametrize("template, refused", [
    (GOOD + "%x[1,0]\n", ["line 3: %x[1,0]"]),
    ("%x[a,b]%y[0]\n%y[-1]%y[0]\n", ["line 1: %x[a,b]%y[0]"]),
    ("%x[0,0]%y[0]\n%x[0]%y[0]\n# fine\n\n%y[0]%y[-1]\n", ["line 2: %x[0]%y[0]", "line 5: %y[0]%y[-1]"]),
    ("%x[0,0]%y[z]", ["line 1: %x[0,0]%y[z]"]),
])
def test_refused_template_lines_raise_listing_them(template, refused):
    for make in (lambda: trainer(template), lambda: brisko_crf.CRF(template=template, max_iter=3).fit(
            [["a", "b"]], [["A", "B"]])):
        with pytest.raises(ValueError) as caught:
            make()
        text = str(caught.value)
        assert all(line in text for line in refused), text
        assert text.count("line ") == len(refused), text
        assert "strict=False" in text


def test_strict_false_trains_without_the_refused_lines(tmp_path):
    loose = trainer(GOOD + "%x[1,0]\n", strict=False).train()
    assert loose.to_bytes() == trainer(GOOD).train().to_bytes()
    # %x[a,b] is read as %x[0,0], as the command line reads it.
    path = tmp_path / "odd.tpl"
    path.write_text("%x[a,b]%y[0]\n%y[-1]%y[0]\n")
    assert trainer(path, strict=False).train().templates == ["%x[0,0]%y[0]", "%y[-1]%y[0]"]
    crf = brisko_crf.CRF(template=GOOD + "%x[1,0]\n", strict=False, max_iter=3).fit([["a", "b"]], [["A", "B"]])
    assert crf.get_params()["strict"] is False


def test_a_template_path_that_is_missing_raises_file_not_found(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    for missing in ("chunk.tpl", tmp_path / "chunk.tpl", str(tmp_path / "no" / "such.tpl")):
        with pytest.raises(FileNotFoundError):
            trainer(missing)
        with pytest.raises(FileNotFoundError):
            trainer(missing, strict=False)
    with pytest.raises(IsADirectoryError):
        trainer(str(tmp_path))
    # Text with a cell or a line break is text, even on one line.
    assert trainer("%x[0,0]%y[0]").train().templates == ["%x[0,0]%y[0]"]
    (tmp_path / "chunk.tpl").write_text(GOOD)
    assert trainer("chunk.tpl").train().to_bytes() == trainer(GOOD).train().to_bytes()


# ---- paths ----

def test_paths_with_a_nul_are_refused(tmp_path, sample_model):
    sample_model.save(tmp_path / "a")
    for call in (lambda: brisko_crf.Model.load(str(tmp_path / "a\x00b")),
                 lambda: brisko_crf.Model.load(os.fsencode(tmp_path / "a") + b"\x00b"),
                 lambda: sample_model.save(str(tmp_path / "a\x00b")),
                 lambda: trainer().train(str(tmp_path / "a\x00b")),
                 lambda: trainer(str(tmp_path / "a\x00b"))):
        with pytest.raises(ValueError, match="null byte"):
            call()
    assert sorted(os.listdir(tmp_path)) == ["a"]


def test_a_folder_is_not_a_damaged_model(tmp_path):
    (tmp_path / "folder").mkdir()
    with pytest.raises(OSError) as caught:
        brisko_crf.Model.load(tmp_path / "folder")
    assert str(caught.value) == "can not read model file: %s (Is a directory)" % (tmp_path / "folder")


# ---- sentences and tokens ----

@pytest.fixture(scope="module")
def word_crf():
    """A CRF over words alone (one column), and one over word and POS."""
    return brisko_crf.CRF(template=GOOD, max_iter=5).fit([["a", "b"], ["b", "a"]], [["A", "B"], ["B", "A"]])


def test_rows_of_the_wrong_width_raise_at_predict_time(sample_model, word_crf):
    tagger = brisko_crf.Tagger(sample_model)  # word and POS
    for rows in ([["He"]], [["He", "PRP", "B-NP"]], [["He", "PRP", "B-NP"], ["is", "VBZ", "B-VP"]]):
        with pytest.raises(ValueError, match="observation columns"):
            tagger.tag(rows)
        with pytest.raises(ValueError, match="observation columns"):
            tagger.marginals(rows)
        with pytest.raises(ValueError, match="observation columns"):
            tagger.tag_nbest(rows, 2)
    with pytest.raises(ValueError, match="sentence 1: rows of 1 columns"):
        tagger.tag_many([[["He", "PRP"]], [["He"]]])
    with pytest.raises(ValueError, match="labels"):
        tagger.tag([["He", "PRP", "B-NP"]])
    assert len(tagger.tag([["He", "PRP"]])) == 1
    with pytest.raises(ValueError, match="sentence 0: rows of 2 columns"):
        word_crf.predict([[["a", "x"]]])


def test_a_str_sentence_is_refused(word_crf, sample_model):
    for call in (lambda: word_crf.predict(["ab"]), lambda: word_crf.predict("ab"),
                 lambda: word_crf.predict_marginals(["ab"]), lambda: word_crf.score(["ab"], [["A", "B"]]),
                 lambda: brisko_crf.CRF(template=GOOD).fit(["ab"], [["A", "B"]]),
                 lambda: brisko_crf.Tagger(sample_model).tag("ab")):
        with pytest.raises(TypeError, match="str"):
            call()
    with pytest.raises(TypeError, match="labels must be a sequence"):
        brisko_crf.CRF(template=GOOD).fit([["a", "b"]], ["AB"])
    assert word_crf.predict([["a", "b"]]) == [["A", "B"]]


NOT_A_TEXT = "a token must be a str or a sequence of strs, not %s"
# A dict among column tokens is a feature dict in the wrong sentence.
MIXED = "a feature dict in a sentence whose first token is str; give every token of a sentence as a dict, " \
        "or every token as column texts"


@pytest.mark.parametrize("token, why", [
    ({"word": "a"}, MIXED), ({"a", "b"}, NOT_A_TEXT % "set"), (3, NOT_A_TEXT % "int"),
    (["a", 3], NOT_A_TEXT % "list"), (b"a", NOT_A_TEXT % "bytes"), (None, NOT_A_TEXT % "NoneType"),
])
def test_tokens_that_are_not_texts_are_refused(word_crf, token, why):
    X = [["a", "b"], ["b", token, "a"]]
    for call in (lambda: word_crf.predict(X), lambda: brisko_crf.CRF(template=GOOD).fit(X, [["A", "B"]] * 2)):
        with pytest.raises(TypeError) as caught:
            call()
        assert str(caught.value) == "sentence 1, token 1: " + why


def test_dict_rows_are_refused_by_trainer_and_tagger(sample_model):
    with pytest.raises(TypeError, match="sentence 0, token 1: a feature dict in a sentence whose first token is list"):
        brisko_crf.Trainer(GOOD, [([["a", "x"], {"b": 1, "y": 2}], ["A", "B"])], messages=quiet)
    # A sentence of feature dicts is attributes, which a model of columns does not tag.
    with pytest.raises(ValueError, match="the model was trained on column tokens, not on attributes"):
        brisko_crf.Tagger(sample_model).tag([{"He": 1, "PRP": 2}])


def test_tokens_as_tuples_and_strs_agree(word_crf):
    assert word_crf.predict([[("a",), ("b",)]]) == word_crf.predict([["a", "b"]])


def test_an_unfitted_crf_raises_not_fitted():
    crf = brisko_crf.CRF()
    for call in (lambda: crf.predict([["a"]]), lambda: crf.predict_marginals([["a"]])):
        with pytest.raises(AttributeError, match="not fitted"):
            call()
    exceptions = pytest.importorskip("sklearn.exceptions")
    with pytest.raises(exceptions.NotFittedError):
        crf.predict([["a"]])


# ---- compact and held-out data ----

def test_compact_makes_the_model_of_the_compact_command(tmp_path, train_sentences):
    from conftest import run_cli
    sentences = train_sentences[:40]
    full = brisko_crf.Trainer(TEMPLATE, sentences, messages=quiet, max_iter=5).train(tmp_path / "full.bin")
    run_cli("compact", tmp_path / "full.bin", tmp_path / "small.bin")
    small = (tmp_path / "small.bin").read_bytes()
    assert len(small) < len(full.to_bytes()) / 2
    compacted = brisko_crf.Trainer(TEMPLATE, sentences, messages=quiet, max_iter=5, compact=1)
    assert compacted.train().to_bytes() == small
    assert compacted.train(tmp_path / "trained.bin").to_bytes() == small
    assert (tmp_path / "trained.bin").read_bytes() == small

    X = [rows for rows, _ in sentences]
    y = [labels for _, labels in sentences]
    settings = {"template": str(TEMPLATE), "max_iter": 5}
    big = pickle.dumps(brisko_crf.CRF(**settings).fit(X, y))
    crf = brisko_crf.CRF(compact=1, **settings).fit(X, y)
    assert crf.model_.to_bytes() == small
    assert len(pickle.dumps(crf)) < len(big) / 2
    assert pickle.loads(pickle.dumps(crf)).predict(X[:5]) == crf.predict(X[:5])


def test_fit_scores_held_out_data_and_keeps_the_best(tmp_path, train_sentences, test_sentences, monkeypatch):
    """fit(X, y, X_dev, y_dev) trains as learn --holdout does on the same
    sentences written as a file, with keep_best and holdout_every; the
    held-out file it writes for the library is gone afterwards."""
    from conftest import run_cli
    scratch = tmp_path / "tmp"
    scratch.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(scratch))
    X = [rows for rows, _ in train_sentences[:60]]
    y = [labels for _, labels in train_sentences[:60]]
    dev = test_sentences[:30]
    X_dev, y_dev = [rows for rows, _ in dev], [labels for _, labels in dev]
    lines = []
    crf = brisko_crf.CRF(template=str(TEMPLATE), max_iter=12, keep_best=1, holdout_every=3)
    crf.fit(X, y, X_dev=X_dev, y_dev=y_dev)

    brisko_crf.trainer.write_columns(tmp_path / "train.tsv", list(zip(X, y)))
    brisko_crf.trainer.write_columns(tmp_path / "dev.tsv", dev)
    out = run_cli("learn", "-i", "12", "--keep-best", "--holdout-every", "3", "--holdout", tmp_path / "dev.tsv",
                  TEMPLATE, tmp_path / "train.tsv", tmp_path / "m.bin")
    assert crf.model_.to_bytes() == (tmp_path / "m.bin").read_bytes()
    assert list(scratch.iterdir()) == []
    assert out.count("holdout: iter:") == 4

    trainer = brisko_crf.Trainer(TEMPLATE, list(zip(X, y)), messages=lines.append, max_iter=12, holdout_every=3,
                                 keep_best=1, holdout=dev)
    assert trainer.train().to_bytes() == crf.model_.to_bytes()
    assert [line for line in lines if line.startswith("holdout:")] == \
        [line for line in out.splitlines() if line.startswith("holdout:")]
    with pytest.raises(ValueError, match="both X_dev and y_dev"):
        brisko_crf.CRF(template=GOOD).fit([["a"]], [["A"]], X_dev=[["a"]])
    with pytest.raises(ValueError, match="held-out sentences"):
        brisko_crf.CRF(template=GOOD).fit([["a"]], [["A"]], X_dev=[["a"]], y_dev=[])


@pytest.mark.parametrize("holdout, error, text", [
    ([(["ab"], ["A"])], TypeError, "held-out sentence 0, token 0: a row of column texts"),
    ([([{"a": 1}], ["A"])], TypeError, "held-out sentence 0, token 0: a row of column texts"),
    ([([["a"]], ["A"]), ([["a\tb"]], ["A"])], ValueError, "held-out sentence 1, token 0: a cell holds a tab"),
    ([([["a"], ["b"]], ["A"])], ValueError, "held-out sentence 0: one label per row"),
    ([([["a"]], "A")], ValueError, "held-out sentence 0: one label per row"),
])
def test_held_out_sentences_in_memory_are_checked(holdout, error, text):
    with pytest.raises(error, match=text):
        brisko_crf.Trainer(GOOD, [([["a"], ["b"]], ["A", "B"])], messages=quiet, holdout=holdout).train()
