"""Shared fixtures: the source tree, the built command-line tool, the bundled
sample read with plain Python, and one model trained on it."""
import os
import pathlib
import subprocess

import pytest

import brisko_crf

SOURCE = pathlib.Path(os.environ.get("BRISKO_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
CLI = os.environ.get("BRISKO_CLI", str(SOURCE / "build" / "brisko-crf"))
TEMPLATE = SOURCE / "examples" / "chunk-1st.tpl"
TRAIN = SOURCE / "examples" / "train.tsv"
TEST = SOURCE / "examples" / "test.tsv"

# Settings of the sample model, as keywords and as command-line options.
SAMPLE_SETTINGS = {"thread_num": 2, "max_iter": 30}
SAMPLE_OPTIONS = ["-p", "2", "-i", "30"]


def run_cli(*args):
    """Runs the command-line tool; fails the test when it fails."""
    done = subprocess.run([CLI, *map(str, args)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    assert done.returncode == 0, done.stdout.decode(errors="replace") + done.stderr.decode(errors="replace")
    return done.stdout.decode()


def quiet(line):
    """A message sink that drops the library's messages."""


@pytest.fixture(scope="session")
def train_sentences():
    return brisko_crf.read_columns(TRAIN)


@pytest.fixture(scope="session")
def test_sentences():
    return brisko_crf.read_columns(TEST)


@pytest.fixture(scope="session")
def sample_model(train_sentences):
    return brisko_crf.Trainer(TEMPLATE, train_sentences, messages=quiet, **SAMPLE_SETTINGS).train()
