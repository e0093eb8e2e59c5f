"""The elastic net (crf-l1 with l2_sigma) through Trainer and CRF gives the
command line's model; l2_sigma 0 is crf-l1 itself, and other algorithms
refuse it."""
import pytest

import brisko_crf
from conftest import TEMPLATE, quiet, run_cli
from test_algorithms import corpus_file


def test_elastic_net_is_the_command_lines(tmp_path, train_sentences):
    sentences = train_sentences[:100]
    corpus = corpus_file(tmp_path / "train.tsv", sentences)
    for l2_sigma in (3.0, 0):
        cli_model = tmp_path / "cli.bin"
        run_cli("learn", "-a", "crf-l1", "-c", "2", "-L", l2_sigma, "-i", "8", TEMPLATE, corpus, cli_model)
        expected = cli_model.read_bytes()
        said = []
        trained = brisko_crf.Trainer(TEMPLATE, sentences, messages=said.append, algorithm="crf-l1", sigma=2.0,
                                     l2_sigma=l2_sigma, max_iter=8).train()
        assert trained.to_bytes() == expected
        assert ("l2: 3" in said) == (l2_sigma > 0)
        rows = [rows for rows, _ in sentences]
        labels = [labels for _, labels in sentences]
        crf = brisko_crf.CRF(template=str(TEMPLATE), algorithm=3, sigma=2.0, l2_sigma=l2_sigma, max_iter=8)
        assert crf.fit(rows, labels).model_.to_bytes() == expected
        assert crf.get_params()["l2_sigma"] == l2_sigma
    plain = brisko_crf.Trainer(TEMPLATE, sentences, messages=quiet, algorithm=3, sigma=2.0, max_iter=8).train()
    assert plain.to_bytes() == expected


def test_l2_sigma_is_a_table_setting_refused_outside_crf_l1(train_sentences):
    setting = brisko_crf.trainer.training_settings()["l2_sigma"]
    assert (setting["kind"], setting["default"], setting["min"]) == ("real", "0", 0)
    with pytest.raises(ValueError, match=r"l2_sigma: -1 is out of range \(>=0\)"):
        brisko_crf.Trainer(TEMPLATE, train_sentences[:3], messages=quiet, algorithm=3, l2_sigma=-1)
    for algorithm in ("crf-l2", "ap", "pa", "crf-sgd"):
        with pytest.raises(RuntimeError, match=r"l2_sigma needs crf-l1 \(algorithm 3\), not algorithm"):
            brisko_crf.Trainer(TEMPLATE, train_sentences[:3], messages=quiet, algorithm=algorithm, l2_sigma=1,
                               max_iter=2).train()
