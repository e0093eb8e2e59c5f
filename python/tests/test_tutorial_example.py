"""python/examples/sklearn_crfsuite_tutorial.py, sklearn-crfsuite's tutorial
with one changed import, runs on a slice of CoNLL-2000 and shows what the
tutorial shows."""
import os
import re
import subprocess
import sys

import pytest

from brisko_crf import _core
from brisko_crf.trainer import training_settings
from conftest import SOURCE

SCRIPT = SOURCE / "python" / "examples" / "sklearn_crfsuite_tutorial.py"
DATA = SOURCE.parent / "shared" / "data" / "conll2000"


@pytest.mark.skipif(not hasattr(_core.Trainer, "add_attribute_sentence"),
                    reason="this build of the library has no attribute tokens for feature dicts")
@pytest.mark.skipif("l2_sigma" not in training_settings(),
                    reason="c1 and c2 together need the elastic net setting l2_sigma, not in this build")
def test_tutorial_runs_unchanged_but_for_its_import():
    train, test = DATA / "train-small.tsv", DATA / "test-small.tsv"
    if not train.exists():
        pytest.skip("no CoNLL-2000 slice at %s" % DATA)
    source = SCRIPT.read_text()
    assert "from brisko_crf import sklearn as sklearn_crfsuite" in source
    assert not re.search(r"^(import sklearn_crfsuite|from sklearn_crfsuite)", source, re.M)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, str(SCRIPT), str(train), str(test)], capture_output=True, text=True,
                          env=env)
    assert done.returncode == 0, done.stderr
    out = done.stdout
    lines = out.splitlines()
    # The first token's dict, the labels without O, then the weighted F1.
    assert lines[0].startswith("{'bias': 1.0, 'word.lower()': 'confidence'")
    assert "'O'" not in lines[1] and "'B-NP'" in lines[1]
    assert 0.85 < float(lines[2]) < 1
    assert re.search(r"^\s+B-NP\s+0\.9\d\d\s+0\.9\d\d\s+0\.9\d\d\s+\d+$", out, re.M)
    likely = out.split("Top likely transitions:\n")[1].split("\n\n")[0].splitlines()
    assert len(likely) == 20 and all(re.match(r"^[BI]-\S+\s+-> [BIO]\S*\s+-?\d+\.\d{6}$|^O\s+-> ", l)
                                     for l in likely)
    assert any(re.match(r"^B-NP\s+-> I-NP\s+\d+\.\d{6}$", l) for l in likely)
    positive = out.split("Top positive:\n")[1].split("\n\n")[0].splitlines()
    assert len(positive) == 30
    # python-crfsuite's attribute names: key:value for str values, the key alone for True.
    attributes = [l.split()[2] for l in positive]
    assert any(re.match(r"^(-1:|\+1:)?postag(\[:2\])?:\S+$", a) for a in attributes)
    assert all(not a.startswith("%x[") for a in attributes)
    negative = out.split("Top negative:\n")[1].splitlines()
    assert len(negative) == 30 and all(float(l.split()[0]) < 0 for l in negative)
