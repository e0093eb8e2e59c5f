"""Model.tag_file refuses a setting out of range with the setting's own
reason, whichever options object the setting belongs to."""
import pytest

from conftest import TEST


@pytest.mark.parametrize("options,reason", [
    ({"threads": 0}, "threads: 0 is out of range"),
    ({"threads": 2000}, "threads: 2000 is out of range"),
    ({"nbest": 0}, "nbest must be at least 1"),
])
def test_out_of_range_setting_names_itself(tmp_path, sample_model, options, reason):
    old = tmp_path / "old.tsv"
    old.write_text("old\n")
    with pytest.raises(ValueError, match=reason):
        sample_model.tag_file(TEST, old, **options)
    assert old.read_text() == "old\n"
