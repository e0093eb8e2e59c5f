"""One Tagger used from eight Python threads gives what one thread gives."""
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


def test_training_releases_the_gil(train_sentences):
    """While a training runs on another thread, this thread keeps running
    Python code: with the GIL held it would only get a few time slices."""
    from conftest import TEMPLATE, quiet
    trainer = brisko_crf.Trainer(TEMPLATE, train_sentences[:150], messages=quiet, max_iter=15, thread_num=2)
    worker = threading.Thread(target=trainer.train)
    worker.start()
    steps = 0
    while worker.is_alive():
        steps += 1
    worker.join()
    assert steps > 100000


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
