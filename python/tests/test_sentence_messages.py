"""Sentences given in memory: the library's messages name the sentence and
the token, and a template that reads the label column is warned."""
import pytest

import brisko_crf

TEMPLATE = "%x[0,0]%y[0]\n%y[-1]%y[0]\n"


def test_column_mismatch_names_sentence_and_token():
    said = []
    sentences = [([["a", "x"], ["b", "y"]], ["A", "B"]), ([["c"], ["d"]], ["A", "B"])]
    with pytest.raises(RuntimeError) as caught:
        brisko_crf.Trainer(TEMPLATE, sentences, messages=said.append, max_iter=2).train()
    assert str(caught.value) == "sentence 2, token 1: columns incompatible"
    assert not any("line " in line or "training file" in line for line in said), said


def test_template_reading_the_label_column_is_warned():
    said = []
    sentences = [([["a"], ["b"]], ["A", "B"])]
    model = brisko_crf.Trainer("%x[0,1]%y[0]\n" + TEMPLATE, sentences, messages=said.append, max_iter=2).train()
    assert model is not None
    assert "warning: templet %x[0,1]%y[0] reads column 1, the label column" in said, said
