"""Model.tag_file: a test file tagged as `brisko-crf test` tags it, on any
number of threads with the same bytes."""
import math

import pytest

import brisko_crf
from conftest import TEST, run_cli


@pytest.fixture(scope="module")
def big_test(tmp_path_factory):
    """30 copies of the sample test file: many chunks of sentences."""
    path = tmp_path_factory.mktemp("tag_file") / "big.tsv"
    sample = TEST.read_text(encoding="utf-8")
    path.write_text((sample + "\n") * 30, encoding="utf-8")
    return path


@pytest.mark.parametrize("options,cli_options", [
    ({}, []),
    ({"nbest": 3, "marginals": True, "seq_prob": True}, ["-n", "3", "-v", "-s"]),
    ({"report": True}, []),
])
def test_threads_give_the_result_of_test(tmp_path, sample_model, big_test, options, cli_options):
    model_path = tmp_path / "model.bin"
    sample_model.save(model_path)
    cli_result = tmp_path / "cli.tsv"
    log = run_cli("test", *cli_options, model_path, big_test, cli_result)
    precision = float(log.split("label precision:")[1].split()[0])
    results = []
    for threads in (1, 7):
        result = tmp_path / ("r%d.tsv" % threads)
        found = sample_model.tag_file(big_test, result, threads=threads, **options)
        assert found["precision"] == pytest.approx(precision, abs=1e-6)
        if options.get("report"):
            assert found["tokens"] == 30 * sum(1 for line in TEST.open(encoding="utf-8") if line.strip())
            assert 0 < found["f1"] <= 1
        results.append((result.read_bytes(), found))
    assert results[0] == results[1]
    assert results[0][0] == cli_result.read_bytes()


def test_unlabelled_rows_and_failures(tmp_path, sample_model, big_test):
    plain = tmp_path / "plain.tsv"
    plain.write_text("".join("\t".join(line.split("\t")[:2]).rstrip("\n") + "\n" if line.strip() else "\n"
                             for line in big_test.open(encoding="utf-8")), encoding="utf-8")
    one = sample_model.tag_file(plain, tmp_path / "a.tsv", no_gold=True)
    seven = sample_model.tag_file(plain, tmp_path / "b.tsv", no_gold=True, threads=7)
    assert one["precision"] is None and seven["precision"] is None
    assert (tmp_path / "a.tsv").read_bytes() == (tmp_path / "b.tsv").read_bytes()
    old = tmp_path / "old.tsv"
    old.write_text("old\n")
    with pytest.raises(OSError):
        sample_model.tag_file(tmp_path / "missing.tsv", old, threads=7)
    assert old.read_text() == "old\n"
    with pytest.raises(ValueError):
        sample_model.tag_file(big_test, old, threads=0)
    assert not math.isnan(sample_model.tag_file(big_test, old, threads=3)["precision"])
