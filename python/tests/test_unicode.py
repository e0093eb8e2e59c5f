"""Non-ASCII tokens, labels and paths work; text that is not UTF-8 is refused."""
import pytest

import brisko_crf
from conftest import quiet

SENTENCES = [
    ([["Zürich"], ["ist"], ["schön"]], ["ORT-ß", "O", "ADJ-é"]),
    ([["東京"], ["は"], ["大きい"]], ["ORT-ß", "O", "ADJ-é"]),
    ([["Москва"], ["ist"], ["groß"]], ["ORT-ß", "O", "ADJ-é"]),
]


def test_non_ascii_tokens_labels_and_paths(tmp_path):
    model = brisko_crf.Trainer("%x[0,0]%y[0]\n%y[-1]%y[0]\n", SENTENCES, messages=quiet, max_iter=30).train()
    assert set(model.labels) == {"ORT-ß", "O", "ADJ-é"}
    folder = tmp_path / "mödel-日本"
    folder.mkdir()
    path = folder / "crf-ü.bin"
    model.save(path)
    again = brisko_crf.Model.load(path)
    assert again.to_bytes() == model.to_bytes()
    tagger = brisko_crf.Tagger(again)
    for rows, labels in SENTENCES:
        assert tagger.tag(rows) == labels
    assert tagger.tag([[b"Z\xc3\xbcrich"]]) == ["ORT-ß"]
    template = folder / "tëmplate.tpl"
    template.write_text("%x[0,0]%y[0]\n%y[-1]%y[0]\n", encoding="utf-8")
    from_path = brisko_crf.Trainer(template, SENTENCES, messages=quiet, max_iter=30).train()
    assert from_path.to_bytes() == model.to_bytes()


@pytest.mark.parametrize("bad", [b"caf\xe9", "bad\udcff"])
def test_text_that_is_not_utf8_raises(bad):
    with pytest.raises(UnicodeError):
        brisko_crf.Trainer("%x[0,0]%y[0]\n", [([[bad]], ["A"])], messages=quiet)
    with pytest.raises(UnicodeError):
        brisko_crf.Trainer("%x[0,0]%y[0]\n", [([["ok"]], [bad])], messages=quiet)
