"""The example of the README's Python section runs as printed."""
import os
import re
import subprocess
import sys

from conftest import SOURCE


def test_readme_example_runs(tmp_path):
    readme = (SOURCE / "README.md").read_text(encoding="utf-8")
    section = readme.split("\n## Python\n", 1)[1]
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    os.symlink(SOURCE / "examples", tmp_path / "examples")
    ran = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, cwd=str(tmp_path))
    assert ran.returncode == 0, ran.stderr
    lines = ran.stdout.splitlines()
    assert lines[0] == "['B-NP', 'B-VP', 'B-NP', 'I-NP']"
    assert "iter: 0" in ran.stderr
    assert (tmp_path / "chunker.bin").is_file()
