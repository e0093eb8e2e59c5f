"""Training and tagging through Python give the command line's bytes and numbers."""
import brisko_crf
from conftest import SAMPLE_OPTIONS, TEMPLATE, TEST, TRAIN, run_cli


def test_trained_model_is_byte_identical_to_learn(tmp_path, sample_model):
    cli_model = tmp_path / "cli.bin"
    run_cli("learn", *SAMPLE_OPTIONS, TEMPLATE, TRAIN, cli_model)
    assert sample_model.to_bytes() == cli_model.read_bytes()
    saved = tmp_path / "saved.bin"
    sample_model.save(saved)
    assert saved.read_bytes() == cli_model.read_bytes()


def cli_result_blocks(path):
    """The sentences of a `test -n 3 -v -s` result file: (probabilities line,
    token lines split into columns)."""
    blocks = []
    for block in path.read_text(encoding="utf-8").split("\n\n"):
        lines = [line for line in block.split("\n") if line]
        if lines:
            blocks.append((lines[0].split("\t"), [line.split("\t") for line in lines[1:]]))
    return blocks


def test_tagger_gives_the_labels_nbest_and_marginals_of_test(tmp_path, sample_model, test_sentences):
    model_path = tmp_path / "model.bin"
    sample_model.save(model_path)
    result = tmp_path / "result.txt"
    run_cli("test", "-n", "3", "-v", "-s", model_path, TEST, result)
    blocks = cli_result_blocks(result)
    assert len(blocks) == len(test_sentences)
    tagger = brisko_crf.Tagger(brisko_crf.Model.load(model_path))
    labels = sample_model.labels
    for (rows, gold), (probabilities, tokens) in zip(test_sentences, blocks):
        nbest = tagger.tag_nbest(rows, 3)
        assert ["%g" % p for _, p in nbest] == probabilities
        assert tagger.tag(rows) == nbest[0][0]
        marginals = tagger.marginals(rows)
        width = len(rows[0]) + 1
        for t, token in enumerate(tokens):
            assert token[:width] == rows[t] + [gold[t]]
            assert token[width:width + 3] == [path[t] for path, _ in nbest]
            assert token[width + 3:] == ["%g" % marginals[t][label] for label in labels]
