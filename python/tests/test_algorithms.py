"""Every training algorithm, by number and by name, and the low-memory mode
through Python give the model bytes of the command line; the algorithm names
and numbers are the command line's, 0..4."""
import pytest

import brisko_crf
from conftest import TEMPLATE, quiet, run_cli

# (algorithm name, number, settings, the same as command-line options)
CASES = [
    ("crf-l2", 0, {"max_iter": 6, "thread_num": 2}, ["-i", "6", "-p", "2"]),
    ("ap", 1, {"max_iter": 3}, ["-i", "3"]),
    ("pa", 2, {"max_iter": 3, "cost": 0.5, "freq": 2}, ["-i", "3", "-c", "0.5", "-f", "2"]),
    ("crf-l1", 3, {"max_iter": 6, "cost": 2.0}, ["-i", "6", "-c", "2.0"]),
    ("crf-sgd", 4, {"max_iter": 3, "seed": 3}, ["-i", "3", "-r", "3"]),
    ("crf-l2", 0, {"max_iter": 6, "low_memory": True}, ["-i", "6", "-m", "1"]),
]


def corpus_file(path, sentences):
    path.write_text("".join("".join("\t".join(row) + "\t" + label + "\n" for row, label in zip(rows, labels)) + "\n"
                            for rows, labels in sentences), encoding="utf-8")
    return path


@pytest.mark.parametrize("name,number,settings,options", CASES,
                         ids=["%s-%d" % (c[0], i) for i, c in enumerate(CASES)])
def test_every_algorithm_writes_the_command_lines_model(tmp_path, train_sentences, name, number, settings, options):
    sentences = train_sentences[:120]
    corpus = corpus_file(tmp_path / "train.tsv", sentences)
    cli_model = tmp_path / "cli.bin"
    run_cli("learn", "-a", name, *options, TEMPLATE, corpus, cli_model)
    expected = cli_model.read_bytes()
    for algorithm in (name, number):
        model = brisko_crf.Trainer(TEMPLATE, sentences, messages=quiet, algorithm=algorithm, **settings).train()
        assert model.to_bytes() == expected, algorithm


def test_algorithm_names_and_numbers_are_the_command_lines():
    assert brisko_crf.trainer.ALGORITHM_NAMES == {"crf-l2": 0, "ap": 1, "pa": 2, "crf-l1": 3, "crf-sgd": 4}
    for bad in (5, -1):
        with pytest.raises(ValueError, match=r"algorithm: %d is out of range \(0\.\.4\)" % bad):
            brisko_crf.Trainer(TEMPLATE, [], messages=quiet, algorithm=bad)
    info = brisko_crf.trainer.training_settings()["algorithm"]
    assert (info["min"], info["max"]) == (0, 4)
