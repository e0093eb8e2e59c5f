"""The Python examples of the README and of docs/python.md run as printed."""
import os
import re
import subprocess
import sys

from conftest import SOURCE


def example(doc, name):
    """The fenced block after the line "<!-- example: NAME -->" of doc."""
    text = (SOURCE / doc).read_text(encoding="utf-8")
    found = re.search(r"<!-- example: " + re.escape(name) + r" -->\n```[a-z]*\n(.*?)```", text, re.S)
    assert found, f"{doc}: no example {name}"
    return found.group(1)


def run(code, tmp_path):
    os.symlink(SOURCE / "examples", tmp_path / "examples")
    ran = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, cwd=str(tmp_path))
    assert ran.returncode == 0, ran.stderr
    return ran


def test_readme_quick_start_runs(tmp_path):
    code = example("README.md", "python")
    ran = run(code, tmp_path)
    # The output the example's comment shows.
    shown = re.search(r"\n# (\[.*\])\n", code).group(1)
    assert ran.stdout.splitlines() == [shown]
    assert (tmp_path / "chunker.bin").is_file()


def test_readme_migration_example_runs(tmp_path):
    code = example("README.md", "sklearn")
    ran = run(code, tmp_path)
    shown = re.search(r"\n# (\[.*)\n", code).group(1)
    assert ran.stdout.splitlines() == [shown]


def test_python_page_example_runs(tmp_path):
    ran = run(example("docs/python.md", "python-full"), tmp_path)
    lines = ran.stdout.splitlines()
    assert lines[0] == "['B-NP', 'B-VP', 'B-NP', 'I-NP']"
    assert "iter: 0" in ran.stderr
    assert (tmp_path / "chunker.bin").is_file()
