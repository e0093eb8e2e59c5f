#!/usr/bin/env python3
"""Tagging CoNLL-2000 test.tsv from Python, sentence by sentence, against the
command line's whole-file run, and eight Python threads on one Tagger
against one thread.

Usage: PYTHONPATH=BUILD/python python3 bench/python_tagging.py [BUILD] [DATA]
  BUILD  build folder holding brisko-crf and python/ (default: build)
  DATA   folder with train.tsv and test.tsv (default: ../shared/data/conll2000)
Trains the model once (chunk-1st.tpl, every core, 100 iterations) into
BUILD/bench-python/model.bin and reuses it afterwards.
"""
import os
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import brisko_crf

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def best_of(runs, fn):
    """The shortest wall time of `runs` calls of fn, and its last result."""
    best, result = float("inf"), None
    for _ in range(runs):
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
    return best, result


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    data = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "..", "shared", "data", "conll2000")
    cli = os.path.join(build, "brisko-crf")
    work = os.path.join(build, "bench-python")
    os.makedirs(work, exist_ok=True)
    model_path = os.path.join(work, "model.bin")
    if not os.path.exists(model_path):
        subprocess.run([cli, "learn", "-p", str(os.cpu_count()), "-i", "100", os.path.join(ROOT, "examples", "chunk-1st.tpl"),
                        os.path.join(data, "train.tsv"), model_path], check=True, stdout=subprocess.DEVNULL)
    test_path = os.path.join(data, "test.tsv")
    result_path = os.path.join(work, "result.txt")
    cli_time, _ = best_of(3, lambda: subprocess.run([cli, "test", model_path, test_path, result_path], check=True,
                                                    stdout=subprocess.DEVNULL))

    load_time, model = best_of(3, lambda: brisko_crf.Model.load(model_path))
    sentences = [rows for rows, _ in brisko_crf.read_columns(test_path)]
    tokens = sum(len(s) for s in sentences)
    tagger = brisko_crf.Tagger(model)
    one_time, one = best_of(3, lambda: [tagger.tag(rows) for rows in sentences])

    def eight():
        parts = [sentences[i::8] for i in range(8)]
        with ThreadPoolExecutor(8) as pool:
            done = list(pool.map(lambda part: [tagger.tag(rows) for rows in part], parts))
        out = [None] * len(sentences)
        for i, part in enumerate(done):
            out[i::8] = part
        return out

    eight_time, many = best_of(3, eight)
    assert many == one, "eight threads gave other labels than one"
    batch_time, batch = best_of(3, lambda: tagger.tag_many(sentences))
    assert batch == one, "tag_many gave other labels than tag"

    def eight_batches():
        parts = [sentences[i::8] for i in range(8)]
        with ThreadPoolExecutor(8) as pool:
            return list(pool.map(tagger.tag_many, parts))

    eight_batch_time, _ = best_of(3, eight_batches)

    n = len(sentences)
    print("CoNLL-2000 test.tsv: %d sentences, %d tokens, model %d weights" % (n, tokens, model.num_weights))
    print("CLI whole file (load, tag, write result): %.3f s" % cli_time)
    print("Python Model.load: %.3f s" % load_time)
    print("Python Tagger.tag per sentence, 1 thread: %.3f s (%.1f us per sentence)" % (one_time, 1e6 * one_time / n))
    print("Python, 8 threads on one Tagger: %.3f s (%.2fx faster, labels identical)" % (eight_time, one_time / eight_time))
    print("Python Tagger.tag_many, 1 thread: %.3f s; 8 threads: %.3f s (%.2fx faster)"
          % (batch_time, eight_batch_time, batch_time / eight_batch_time))
    overhead = (load_time + one_time - cli_time) / n
    print("per-sentence overhead of Python over the CLI: %.1f us" % (1e6 * overhead))


if __name__ == "__main__":
    main()
