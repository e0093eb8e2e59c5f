"""Running out of memory while training raises MemoryError with the
library's message alone and leaves the interpreter running, an old model
file in place and no work folder; settings beyond the library's ranges are
refused before they could exhaust memory."""
import os
import resource
import subprocess
import sys

import pytest

import brisko_crf
from conftest import quiet

# Trains on sentences of long tokens that never repeat: the dictionary trie
# of the model (about 9 MiB) is the largest thing the job allocates.
CHILD = r"""
import random
import string
import sys
import brisko_crf

draw = random.Random(12345)
sentences = [([["".join(draw.choices(string.ascii_lowercase, k=60))] for t in range(50)],
              ["B" if t % 2 else "I" for t in range(50)]) for s in range(400)]
trainer = brisko_crf.Trainer("%x[0,0]%y[0]\n", sentences, messages=lambda line: None, algorithm=1, max_iter=1)
print("READY", flush=True)
try:
    trainer.train(sys.argv[1])
except MemoryError as e:
    print("MEMORY:" + str(e), flush=True)
    sys.exit(3)
print("TRAINED", flush=True)
"""


def run_limited(folder, kb):
    """The child's exit status and output under an address space of kb KiB."""
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (kb * 1024, kb * 1024))
    (folder / "m.model").write_bytes(b"old model")
    done = subprocess.run([sys.executable, "-c", CHILD, "m.model"], cwd=folder, preexec_fn=limit,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=dict(os.environ), check=False)
    return done.returncode, done.stdout.decode(errors="replace")


def judge(folder, status, out):
    """'not started', 'trained', 'memory' (as it must fail), 'runtime abort'
    or 'wrong'."""
    if "READY" not in out:
        return "not started"
    # The C library ends the process itself when it cannot allocate a new
    # thread's block of thread-local data (the library's thread-locals live in
    # a module the interpreter loaded): nothing in the process can answer it.
    if "cannot allocate memory for thread-local data" in out:
        return "runtime abort"
    tidy = sorted(os.listdir(folder)) == ["m.model"]
    kept = (folder / "m.model").read_bytes() == b"old model"
    if status == 0 and "TRAINED" in out and tidy and not kept:
        return "trained"
    message = out.split("MEMORY:", 1)[1] if "MEMORY:" in out else ""
    # The model may have been written when only loading it back ran short.
    if status == 3 and message.startswith("can not allocate") and tidy and (kept or "loading" in message):
        return "memory"
    return "wrong"


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="address-space limits as on Linux")
def test_training_short_of_memory_raises_memory_error(tmp_path):
    runs = []

    def attempt(kb):
        # A folder of its own, so that each run is judged by what it left alone.
        folder = tmp_path / str(len(runs))
        folder.mkdir()
        status, out = run_limited(folder, kb)
        runs.append((kb, status, out, judge(folder, status, out)))
        return runs[-1][3]

    ceiling = 1 << 20
    assert attempt(ceiling) == "trained", runs[-1]
    low = 16 << 10
    while attempt(low) == "not started" and low < ceiling:
        low += low // 4
    assert runs[-1][3] == "memory", runs[-1]
    lowest, high, largest = low, ceiling, runs[-1]
    while high - low > 512:
        mid = low + (high - low) // 2
        if attempt(mid) == "memory":
            low, largest = mid, runs[-1]
        else:
            high = mid
    for i in range(1, 9):
        attempt(lowest + (high - lowest) * i // 9)
    wrong = [r for r in runs if r[3] == "wrong"]
    assert not wrong, wrong
    assert "can not allocate memory for the feature trie of " in largest[2], largest


@pytest.mark.parametrize("settings, text", [
    ({"threads": 10**6}, "thread_num: 1000000 is out of range (1..1024)"),
    ({"thread_num": 1025}, "thread_num: 1025 is out of range (1..1024)"),
])
def test_settings_beyond_their_range_are_refused(settings, text):
    sentence = ([["a", "x"], ["b", "y"]], ["A", "B"])
    with pytest.raises(ValueError) as caught:
        brisko_crf.Trainer("%x[0,0]%y[0]\n", [sentence] * 20, messages=quiet, **settings)
    assert text in str(caught.value)


def test_best_sequences_beyond_the_range_are_the_range(sample_model, test_sentences):
    rows = test_sentences[0][0][:4]  # more than 10000 label sequences
    tagger = brisko_crf.Tagger(sample_model)
    most = tagger.tag_nbest(rows, 10000)
    assert len(most) == 10000
    assert tagger.tag_nbest(rows, 10**6) == most
