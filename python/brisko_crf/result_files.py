"""Tagging whole test files, as `brisko-crf test` does."""
from ._core import Model
from ._core import test_file as _test_file


def tag_file(model, test, result, nbest=1, marginals=False, seq_prob=False,
             no_gold=False, report=False, threads=1):
    """Tags the column file `test` (the gold label last, or no label with
    no_gold) into the result file `result`, on `threads` threads; the result
    is byte for byte the same for any number of threads. Returns a dict with
    "precision" (the share of tokens whose best label is the gold label;
    None with no_gold) and, with report, "tokens", "accuracy",
    "chunk_precision", "chunk_recall" and "f1" (IOB2 chunks, fractions).
    OSError when a file cannot be read or written; the old result stays."""
    return _test_file(model, test, result, nbest=nbest, marginals=marginals,
                      seq_prob=seq_prob, no_gold=no_gold, report=report,
                      threads=threads)


Model.tag_file = tag_file
