"""A training the host stops (an exception in a callback, Ctrl-C) writes
nothing: a file at the model path stays as it was, byte for byte, and no
work file is left beside it. A progress callback that returns true is the
other kind of stop, which keeps the weights reached."""
import os
import signal

import pytest

import brisko_crf
from conftest import TEMPLATE

OLD = b"the old model, which must survive\n"


def raise_lookup(iteration, *_):
    if iteration == 2:
        raise LookupError("stop here")


def raise_interrupt(iteration, *_):
    if iteration == 2:
        raise KeyboardInterrupt


def send_sigint(iteration, *_):
    """Ctrl-C as the terminal sends it: a real SIGINT to this process."""
    if iteration == 2:
        os.kill(os.getpid(), signal.SIGINT)


def message_raises(line):
    if line.startswith("iter: 1"):
        raise LookupError("stop in a message")


# (progress, messages, exception): every way a host stops the run.
STOPS = [
    (raise_lookup, None, LookupError),
    (raise_interrupt, None, KeyboardInterrupt),
    (send_sigint, None, KeyboardInterrupt),
    (None, message_raises, LookupError),
]


@pytest.fixture(scope="module")
def sentences(train_sentences):
    return train_sentences[:50]


@pytest.mark.parametrize("progress, messages, error", STOPS,
                         ids=["exception", "keyboard-interrupt", "sigint", "message-exception"])
def test_a_stopped_training_leaves_the_old_file(tmp_path, sentences, progress, messages, error):
    path = tmp_path / "model.bin"
    path.write_bytes(OLD)
    trainer = brisko_crf.Trainer(TEMPLATE, sentences, progress=progress, messages=messages or (lambda line: None),
                                 max_iter=50)
    with pytest.raises(error):
        trainer.train(path)
    assert path.read_bytes() == OLD
    assert sorted(os.listdir(tmp_path)) == ["model.bin"]


@pytest.mark.parametrize("progress, messages, error", STOPS[:2], ids=["exception", "keyboard-interrupt"])
def test_a_stopped_training_makes_no_file_where_there_was_none(tmp_path, sentences, progress, messages, error):
    trainer = brisko_crf.Trainer(TEMPLATE, sentences, progress=progress, messages=lambda line: None, max_iter=50)
    with pytest.raises(error):
        trainer.train(tmp_path / "model.bin")
    assert os.listdir(tmp_path) == []


def test_the_trainer_trains_again_after_a_stop(tmp_path, sentences):
    """The stop belongs to one run: the next run of the same trainer ends in
    the model a fresh trainer makes."""
    path = tmp_path / "model.bin"
    path.write_bytes(OLD)
    trainer = brisko_crf.Trainer(TEMPLATE, sentences, progress=raise_lookup, messages=lambda line: None, max_iter=5)
    with pytest.raises(LookupError):
        trainer.train(path)
    trainer.progress = None
    model = trainer.train(path)
    fresh = brisko_crf.Trainer(TEMPLATE, sentences, messages=lambda line: None, max_iter=5).train()
    assert path.read_bytes() == model.to_bytes() == fresh.to_bytes()
    assert sorted(os.listdir(tmp_path)) == ["model.bin"]


def test_a_true_progress_result_still_writes_the_model_reached(tmp_path, sentences):
    path = tmp_path / "model.bin"
    path.write_bytes(OLD)
    seen = []

    def progress(iteration, *_):
        seen.append(iteration)
        return iteration == 3

    stopped = brisko_crf.Trainer(TEMPLATE, sentences, progress=progress, messages=lambda line: None,
                                 max_iter=50).train(path)
    assert seen == [0, 1, 2, 3]
    assert path.read_bytes() == stopped.to_bytes() != OLD
    assert sorted(os.listdir(tmp_path)) == ["model.bin"]
