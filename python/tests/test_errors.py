"""Bad input raises a Python exception with the library's message and never
crashes the interpreter."""
import pytest

import brisko_crf
from conftest import quiet, run_cli

GOOD = "%x[0,0]%y[0]\n%y[-1]%y[0]\n"
SENTENCE = ([["a", "x"], ["b", "y"]], ["A", "B"])


def train(template=GOOD, sentences=(SENTENCE,), **settings):
    settings.setdefault("max_iter", 3)
    return brisko_crf.Trainer(template, sentences, messages=quiet, **settings).train()


@pytest.mark.parametrize("make, error, text", [
    (lambda: train(template="%x[0,0]\n", strict=False), RuntimeError, "a template line ends in its label offsets"),
    (lambda: train(template="%x[0,9]%y[0]\n"), RuntimeError, "column 9 out of range"),
    (lambda: train(sentences=()), ValueError, "no training sentences"),
    (lambda: train(sentences=[([], [])]), ValueError, "at least one row"),
    (lambda: train(sentences=[([["a", "x"], ["b"]], ["A", "B"])]), ValueError, "rows of unequal width"),
    (lambda: train(sentences=[([["a", "x"], ["b", "y"]], ["A"])]), ValueError, "wrong length"),
    (lambda: train(sentences=[SENTENCE, ([["a"], ["b"]], ["A", "B"])]), RuntimeError, "columns incompatible"),
    (lambda: train(sentences=[(["ab", "cd"], ["A", "B"])]), TypeError, "sequence of column texts"),
    (lambda: train(sigma=0), ValueError, "sigma: 0 is out of range (>0)"),
    (lambda: train(max_iter=2.5), ValueError, "max_iter: not a whole number: '2.5'"),
    (lambda: train(algorithm=7), ValueError, "algorithm: 7 is out of range (0..4)"),
    (lambda: train(no_such=1), TypeError, "unknown setting: no_such"),
])
def test_training_mistakes_raise(make, error, text):
    with pytest.raises(error) as caught:
        make()
    assert text in str(caught.value)
    assert str(caught.value)


def test_missing_and_damaged_model_files_raise(tmp_path, sample_model):
    with pytest.raises(OSError, match="missing.bin"):
        brisko_crf.Model.load(tmp_path / "missing.bin")
    data = sample_model.to_bytes()
    for damaged in (data[: len(data) // 2], data[:10], b"", b"\0" * 64, b"\xff" * 8 + data[8:]):
        path = tmp_path / "damaged.bin"
        path.write_bytes(damaged)
        with pytest.raises(ValueError) as caught:
            brisko_crf.Model.load(path)
        assert str(caught.value)
        with pytest.raises(ValueError):
            brisko_crf.Model.from_bytes(damaged)


def test_tagging_mistakes_raise(sample_model, tmp_path):
    tagger = brisko_crf.Tagger(sample_model)
    with pytest.raises(ValueError, match="rows of unequal width"):
        tagger.tag([["He", "PRP"], ["is"]])
    with pytest.raises(ValueError, match="at least 1"):
        tagger.tag_nbest([["He", "PRP"]], 0)
    with pytest.raises(TypeError):
        tagger.tag([["He", 3]])
    with pytest.raises(ValueError, match="rows of unequal width"):
        tagger.tag_many([[["He", "PRP"]], [["He", "PRP"], ["is"]]])
    assert tagger.tag([]) == []
    # A one-token sentence gets the label the command line gives it.
    model_path = tmp_path / "model.bin"
    sample_model.save(model_path)
    one = tmp_path / "one.tsv"
    one.write_text("He\tPRP\n\n", encoding="utf-8")
    result = tmp_path / "result.tsv"
    run_cli("test", "--no-gold", model_path, one, result)
    assert tagger.tag([["He", "PRP"]]) == [result.read_text(encoding="utf-8").split("\n")[0].split("\t")[-1]]
