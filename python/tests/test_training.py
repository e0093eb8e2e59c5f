"""Training from Python: settings, progress, stopping, messages, files."""
import logging
import os
import re
import signal
import threading

import pytest

import brisko_crf
from conftest import SAMPLE_SETTINGS, TEMPLATE, quiet, run_cli


def test_every_training_setting_of_the_table_is_a_keyword(train_sentences):
    names = {s["name"] for s in brisko_crf.trainer.training_settings().values()}
    assert names == set(brisko_crf.CRF().get_params()) - {"template", "strict"}
    defaults = {name: s["default"] for name, s in brisko_crf.trainer.training_settings().items()}
    brisko_crf.Trainer(TEMPLATE, train_sentences[:2], messages=quiet, **defaults).train()


def test_command_line_names_are_the_settings_they_stand_for(train_sentences):
    """Every long option of `learn --help` but the files learn reads itself and the
    wait of its MPI sums names a setting whose help it prints, and every training
    setting has one."""
    path_options = {"holdout", "init", "rank_timeout", "help"}
    helps = {}
    for line in run_cli("learn", "--help").splitlines():
        match = re.match(r"\s+-\w, --([\w-]+) \S+\s+(.*)", line) or re.match(r"\s+-\w, --([\w-]+)\s\s+(.*)", line)
        if match and match.group(1).replace("-", "_") not in path_options:
            helps[match.group(1).replace("-", "_")] = match.group(2)
    settings = brisko_crf.trainer.training_settings()
    assert {brisko_crf.trainer.CLI_NAMES.get(option, option) for option in helps} == set(settings)
    for option, help_text in helps.items():
        assert settings[brisko_crf.trainer.CLI_NAMES.get(option, option)]["help"] == help_text
    by_cli = brisko_crf.Trainer(TEMPLATE, train_sentences[:30], messages=quiet, cost=2.0, threads=2, max_iter=5,
                                freq=1, low_memory=0, algorithm="crf-l2").train()
    by_table = brisko_crf.Trainer(TEMPLATE, train_sentences[:30], messages=quiet, sigma=2.0, thread_num=2,
                                  max_iter=5, freq_thresh=1, prior=0, algorithm=0).train()
    assert by_cli.to_bytes() == by_table.to_bytes()


def test_template_as_text_or_path_gives_the_same_model(train_sentences, sample_model):
    text = TEMPLATE.read_text()
    model = brisko_crf.Trainer(text, train_sentences, messages=quiet, **SAMPLE_SETTINGS).train()
    assert model.to_bytes() == sample_model.to_bytes()
    assert model.templates == sample_model.templates


def test_progress_callback_sees_every_iteration_and_can_stop(train_sentences, tmp_path):
    seen = []

    def progress(iteration, objective, diff, active):
        seen.append((iteration, objective, diff, active))
        return iteration == 4

    model = brisko_crf.Trainer(TEMPLATE, train_sentences[:50], progress=progress, messages=quiet).train()
    assert [s[0] for s in seen] == [0, 1, 2, 3, 4]
    assert all(s[1] > 0 and s[3] > 0 for s in seen)
    # Stopped once iteration 4 is evaluated, it holds the weights that
    # `learn -i 4` ends with, and tags as the command line tags with those.
    corpus = tmp_path / "train50.tsv"
    corpus.write_text("".join("".join("\t".join(row) + "\t" + label + "\n" for row, label in zip(rows, labels)) + "\n"
                              for rows, labels in train_sentences[:50]), encoding="utf-8")
    cli_model = tmp_path / "cli.bin"
    run_cli("learn", "-i", "4", TEMPLATE, corpus, cli_model)
    assert model.to_bytes() == cli_model.read_bytes()
    result = tmp_path / "result.tsv"
    run_cli("test", cli_model, corpus, result)
    cli_tags = [[line.split("\t")[-1] for line in block.split("\n") if line]
                for block in result.read_text(encoding="utf-8").split("\n\n") if block.strip()]
    tagger = brisko_crf.Tagger(model)
    assert [tagger.tag(rows) for rows, _ in train_sentences[:50]] == cli_tags


def test_an_exception_in_the_callback_stops_training_and_is_raised(train_sentences):
    def progress(iteration, *_):
        if iteration == 2:
            raise LookupError("stop here")

    with pytest.raises(LookupError, match="stop here"):
        brisko_crf.Trainer(TEMPLATE, train_sentences[:50], progress=progress, messages=quiet).train()


def test_ctrl_c_stops_training_with_keyboard_interrupt(train_sentences):
    """SIGINT from another thread while the library computes (GIL released)
    ends the training at the next iteration with KeyboardInterrupt."""
    started = threading.Event()
    seen = []

    def progress(iteration, *_):
        seen.append(iteration)
        started.set()

    def interrupt():
        started.wait()
        os.kill(os.getpid(), signal.SIGINT)

    trainer = brisko_crf.Trainer(TEMPLATE, train_sentences, progress=progress, messages=quiet, max_iter=500)
    sender = threading.Thread(target=interrupt)
    sender.start()
    with pytest.raises(KeyboardInterrupt):
        trainer.train()
    sender.join()
    assert 1 <= len(seen) < 500


def test_messages_go_to_logging_and_no_file_is_written(tmp_path, train_sentences, caplog, capfd, monkeypatch):
    """Nothing is printed, and neither the working folder nor the temporary
    folder (where the model is made) keeps a file."""
    monkeypatch.chdir(tmp_path)
    scratch = tmp_path / "tmp"
    scratch.mkdir()
    monkeypatch.setenv("TMPDIR", str(scratch))
    with caplog.at_level(logging.INFO, logger="brisko_crf"):
        brisko_crf.Trainer(TEMPLATE, train_sentences[:20], max_iter=3, thread_num=3).train()
    lines = [r.getMessage() for r in caplog.records if r.name == "brisko_crf"]
    assert any(line.startswith("iter: 0") for line in lines)
    assert "training data loaded" in " ".join(lines)
    out, err = capfd.readouterr()
    assert out == "" and err == ""
    assert list(tmp_path.iterdir()) == [scratch] and list(scratch.iterdir()) == []


def test_train_to_a_path_writes_the_same_bytes(tmp_path, train_sentences, sample_model):
    path = tmp_path / "m.bin"
    model = brisko_crf.Trainer(TEMPLATE, train_sentences, messages=quiet, **SAMPLE_SETTINGS).train(path)
    assert path.read_bytes() == sample_model.to_bytes() == model.to_bytes()


def test_model_description_and_round_trips(tmp_path, sample_model):
    assert sample_model.order == 1
    assert sample_model.labels == sorted(sample_model.labels) and "B-NP" in sample_model.labels
    assert sample_model.templates[-1] == "%y[-1]%y[0]"
    assert sample_model.num_weights == 570817
    assert sample_model.num_features == len(sample_model.features())
    again = brisko_crf.Model.from_bytes(sample_model.to_bytes())
    assert again.to_bytes() == sample_model.to_bytes()
    assert again.labels == sample_model.labels


def test_transitions_and_top_features_agree_with_tagging(sample_model):
    labels = sample_model.labels
    transitions = sample_model.transitions
    assert set(transitions) == {(a, b) for a in labels for b in labels}
    assert transitions[("B-NP", "I-NP")] > 0 > transitions[("O", "I-NP")]
    top = sample_model.top_features(5)
    assert set(top) == set(labels)
    for label, items in top.items():
        weights = [w for _, _, w in items]
        assert weights == sorted(weights, reverse=True)
    template, cells, _ = top["B-NP"][0]
    assert template.endswith("%y[0]") and cells


def test_weights_as_data_give_the_taggers_sequence_probabilities(train_sentences):
    """log(p(path) / p(best)) is the difference of the path scores summed
    from the features' weights and the transitions."""
    import math
    model = brisko_crf.Trainer("%x[0,0]%y[0]\n%y[-1]%y[0]\n", train_sentences[:60], messages=quiet,
                               max_iter=40).train()
    state = {text: weights for text, _, weights in model.features(0)}
    transitions = model.transitions
    labels = model.labels

    def score(words, path):
        total = sum(state.get("0:%s\x01" % w, [0.0] * len(labels))[labels.index(l)] for w, l in zip(words, path))
        return total + sum(transitions[pair] for pair in zip(path, path[1:]))

    rows = train_sentences[3][0][:5]
    words = [row[0] for row in rows]
    nbest = brisko_crf.Tagger(model).tag_nbest(rows, 6)
    best_path, best_p = nbest[0]
    for path, p in nbest[1:]:
        assert math.log(p / best_p) == pytest.approx(score(words, path) - score(words, best_path), abs=1e-6)
    top = model.top_features(3)
    for label in labels:
        want = sorted(((w, text) for text, weights in state.items() for l, w in zip(labels, weights)
                       if l == label and w != 0), reverse=True)[:3]
        assert [w for _, _, w in top[label]] == [w for w, _ in want]
