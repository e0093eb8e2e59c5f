"""One Tagger used from eight Python threads gives what one thread gives."""
import os
import threading
from concurrent.futures import ThreadPoolExecutor

import brisko_crf


def tag_all(tagger, sentences):
    return [(tagger.tag(rows), tagger.tag_nbest(rows, 2), tagger.marginals(rows)) for rows, _ in sentences]


def test_eight_threads_give_the_results_of_one(sample_model, test_sentences):
    tagger = brisko_crf.Tagger(sample_model)
    one = tag_all(tagger, test_sentences)
    parts = [test_sentences[i::8] for i in range(8)]
    with ThreadPoolExecutor(8) as pool:
        many = list(pool.map(lambda part: tag_all(tagger, part), parts))
    for i, part in enumerate(many):
        assert part == one[i::8]
    with ThreadPoolExecutor(8) as pool:
        batches = list(pool.map(lambda part: tagger.tag_many([rows for rows, _ in part]), parts))
    for i, part in enumerate(batches):
        assert part == [labels for labels, _, _ in one[i::8]]
    assert tagger.tag_many([]) == [] and tagger.tag_many([[]]) == [[]]


def test_training_releases_the_gil(train_sentences, tmp_path, monkeypatch):
    """The library holds its final write on a FIFO (a test-only switch)
    until another thread has opened the FIFO for writing and closed it
    again. That thread needs the GIL for the close, so the training thread,
    inside the library, can only get past the hold if it released the GIL."""
    from conftest import TEMPLATE, quiet
    fifo = str(tmp_path / "hold")
    os.mkfifo(fifo)
    monkeypatch.setenv("BRISKO_TEST_HOLD_BEFORE_RENAME", fifo)
    trainer = brisko_crf.Trainer(TEMPLATE, train_sentences[:50], messages=quiet, max_iter=3, thread_num=2)
    model_path = str(tmp_path / "model.bin")
    worker = threading.Thread(target=trainer.train, args=(model_path,), daemon=True)
    worker.start()
    held = os.open(fifo, os.O_WRONLY)  # returns once the writer waits on the FIFO
    assert not os.path.exists(model_path)
    os.close(held)
    worker.join(600)
    assert not worker.is_alive(), "the training did not get past the held write"
    assert os.path.getsize(model_path) > 0
    brisko_crf.Model.load(model_path)


def test_a_trainer_runs_one_training_at_a_time(train_sentences):
    from conftest import TEMPLATE, quiet
    errors = []

    def progress(iteration, *_):
        if iteration == 0:
            for attempt in (trainer.train, lambda: trainer.add([["a", "b"]], ["O"])):
                try:
                    attempt()
                except RuntimeError as e:
                    errors.append(str(e))

    trainer = brisko_crf.Trainer(TEMPLATE, train_sentences[:20], progress=progress, messages=quiet, max_iter=2)
    trainer.train()
    assert len(errors) == 2 and all("training" in e for e in errors)
    trainer.progress = None
    assert trainer.train().to_bytes()
