"""Feature dicts as tokens: python-crfsuite's reading of a dict into
attributes, and the TypeErrors for what it cannot read."""
import pytest

import brisko_crf
from brisko_crf import sklearn as sklearn_crfsuite
from brisko_crf.attributes import sentence_attributes
from conftest import quiet

# A token dict and the (name, value) attributes python-crfsuite makes of it.
READINGS = [
    ({"postag": "DT"}, [("postag:DT", 1.0)]),
    ({"word.istitle()": True}, [("word.istitle()", 1.0)]),
    ({"word.istitle()": False}, []),
    ({"bias": 1.0, "len": 3}, [("bias", 1.0), ("len", 3.0)]),
    ({"w": -0.5}, [("w", -0.5)]),
    ({"prefix": b"ab"}, [("prefix:ab", 1.0)]),
    ({"ctx": {"left": "the", "n": 2.0, "cap": True}}, [("ctx:left:the", 1.0), ("ctx:n", 2.0), ("ctx:cap", 1.0)]),
    ({"tags": ["NN", "VB"]}, [("tags:NN", 1.0), ("tags:VB", 1.0)]),
    ({"tags": ("x",)}, [("tags:x", 1.0)]),
    ({"s": {"only"}}, [("s:only", 1.0)]),
    ({"a:b": "c d\tе"}, [("a:b:c d\tе", 1.0)]),
]


@pytest.mark.parametrize("token,attributes", READINGS, ids=[repr(t) for t, _ in READINGS])
def test_a_dict_reads_as_python_crfsuite_reads_it(token, attributes):
    names, values, counts = sentence_attributes([token, {"bias": 1.0}])
    assert counts == [len(attributes), 1]
    assert list(zip(names, values))[:counts[0]] == attributes


class Opaque:
    pass


BAD = [
    ([{"w": None}], TypeError, r"token 0, feature 'w': a value must be .* not NoneType"),
    ([{"w": "a"}, {"w": Opaque()}], TypeError, r"token 1, feature 'w': .* not Opaque"),
    ([{"w": 1j}], TypeError, r"token 0, feature 'w': .* not complex"),
    ([{"w": {"x": None}}], TypeError, r"token 0, feature 'w:x': .* not NoneType"),
    ([{"w": [1, 2]}], TypeError, "token 0: a feature name must be str, not int"),
    ([{3: "a"}], TypeError, "token 0: a feature name must be str, not int"),
    ([{"w": float("nan")}], ValueError, "token 0, feature 'w': the value nan is not a finite number"),
    ([{"w": "a"}, "b"], TypeError, r"token 1: a sentence of feature dicts holds a str token"),
    ([{"w": "a"}, ["b", "c"]], TypeError, r"token 1: a sentence of feature dicts holds a list token"),
    (["a", {"w": "b"}], TypeError, r"token 1: a feature dict in a sentence whose first token is str"),
]


@pytest.mark.parametrize("sentence,error,why", BAD, ids=[repr(s) for s, _, _ in BAD])
def test_what_a_dict_cannot_hold_is_refused_before_training(sentence, error, why, sample_model):
    labels = ["O"] * len(sentence)
    trainer = brisko_crf.Trainer("%x[0,0]%y[0]\n", messages=quiet)
    with pytest.raises(error, match="sentence 0, " + why):
        trainer.add(sentence, labels)
    assert len(trainer) == 0
    with pytest.raises(error, match="sentence 1, " + why):
        sklearn_crfsuite.CRF(template="%x[0,0]%y[0]\n").fit([["x"], sentence], [["O"], labels])
    with pytest.raises(error, match="sentence 1, " + why):
        brisko_crf.CRF(template="%x[0,0]%y[0]\n").fit([["x"], sentence], [["O"], labels])
    tagger = brisko_crf.Tagger(sample_model)
    with pytest.raises(error, match=why):
        tagger.tag(sentence)
    with pytest.raises(error, match=why):
        tagger.marginals(sentence)
    with pytest.raises(error, match="sentence 1, " + why):
        tagger.tag_many([[["x", "y"]], sentence])


def test_a_dict_is_never_read_as_its_keys(sample_model):
    # Every dict of the same size once trained on its keys in silence.
    tagger = brisko_crf.Tagger(sample_model)
    with pytest.raises(TypeError):
        tagger.tag([["Confidence", "NN"], {"a": "b", "c": "d"}])
    with pytest.raises(TypeError):
        tagger.tag_many([[["Confidence", "NN"], {"a": "b", "c": "d"}]])
