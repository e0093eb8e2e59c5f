"""The package as pip builds and installs it from this checkout, offline,
for Debian's Python and for the python3 first on PATH when that is another."""
import os
import shutil
import subprocess
import sys

import pytest

from conftest import SOURCE, TEMPLATE, TRAIN

SMOKE = """
import sys, brisko_crf
sentences = brisko_crf.read_columns(sys.argv[1])[:40]
model = brisko_crf.Trainer(sys.argv[2], sentences, messages=lambda line: None, max_iter=5).train()
print(model.num_weights, brisko_crf.Tagger(model).tag(sentences[0][0]), brisko_crf.__file__)
"""


def interpreters():
    found = [os.path.realpath(sys.executable)]
    other = shutil.which("python3")
    if other:
        real = subprocess.run([other, "-c", "import sys; print(sys.executable)"], capture_output=True, text=True)
        if real.returncode == 0 and os.path.realpath(real.stdout.strip()) not in found:
            found.append(os.path.realpath(real.stdout.strip()))
    return found


def clean_env():
    env = dict(os.environ)
    env.pop("PYTHONPATH", None)
    return env


def test_pip_builds_and_installs_for_every_python(tmp_path):
    results = set()
    for i, python in enumerate(interpreters()):
        # pip and setuptools are what an offline build needs of a Python.
        if subprocess.run([python, "-c", "import setuptools, pip"], capture_output=True).returncode != 0:
            if i == 0:
                pytest.skip("no pip or setuptools for %s" % python)
            continue
        site = tmp_path / ("site%d" % i)
        built = subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--target",
                                str(site), str(SOURCE / "python")], capture_output=True, text=True, env=clean_env())
        assert built.returncode == 0, built.stdout + built.stderr
        env = clean_env()
        env["PYTHONPATH"] = str(site)
        ran = subprocess.run([python, "-c", SMOKE, str(TRAIN), str(TEMPLATE)], capture_output=True, text=True,
                             env=env, cwd=str(tmp_path))
        assert ran.returncode == 0, ran.stderr
        result, location = ran.stdout.strip().rsplit(" ", 1)
        assert location.startswith(str(site))
        results.add(result)
    assert len(results) == 1
