"""Template files of unigram/bigram lines ("U01:%x[0,0]", "B") train the
model of the same templates written with their label offsets, and say so
through the message sink; a text of both forms is refused."""
import pytest

import brisko_crf
from conftest import TEMPLATE, quiet


def unigram_bigram_text():
    """The sample templates as unigram/bigram lines, in their order."""
    lines, number = [], 0
    for line in TEMPLATE.read_text().splitlines():
        if not line or line.startswith("#"):
            lines.append(line)
        elif line == "%y[-1]%y[0]":
            lines.append("B")
        else:
            lines.append("U%02d:%s" % (number, line.replace("%y[0]", "")))
            number += 1
    return "\n".join(lines) + "\n"


def test_unigram_bigram_text_and_file_train_the_same_model(tmp_path, train_sentences):
    sentences = train_sentences[:80]
    expected = brisko_crf.Trainer(TEMPLATE, sentences, messages=quiet, max_iter=5).train().to_bytes()
    text = unigram_bigram_text()
    assert "%y[" not in text and "\nB\n" in text
    path = tmp_path / "crf.tpl"
    path.write_text(text)
    for template in (text, str(path)):
        said = []
        model = brisko_crf.Trainer(template, sentences, messages=said.append, max_iter=5).train()
        assert model.to_bytes() == expected
        assert [line for line in said if "unigram/bigram" in line] == ["templates read as unigram/bigram lines"]
        assert "%x[-2,0]%y[0]" in model.templates
    assert brisko_crf._core.refused_templates(text, True) == []


def test_a_mixed_text_is_refused(train_sentences):
    mixed = "U00:%x[0,0]\nB\n%x[1,0]%y[0]\n"
    with pytest.raises(ValueError, match=r"line 3: %x\[1,0\]%y\[0\] \(label offsets"):
        brisko_crf.Trainer(mixed, train_sentences[:5], messages=quiet, max_iter=2)
    with pytest.raises(RuntimeError, match="mixes two forms at line 3"):
        brisko_crf.Trainer(mixed, train_sentences[:5], messages=quiet, max_iter=2, strict=False).train()
