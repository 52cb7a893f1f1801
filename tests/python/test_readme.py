"""The README's Python example runs as it stands."""

import os
import re
import shutil

import matplotlib

from conftest import SAMPLES


def test_readme_example_runs(tmp_path, monkeypatch):
    with open(os.environ["KELVO_README"], encoding="utf-8") as f:
        readme = f.read()
    section = readme[readme.index("## From Python"):]
    example = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    for folder, patterns in (("membranes-a", ("01", "02")), ("membranes-b", ("11", "12"))):
        (tmp_path / folder).mkdir()
        for n in patterns:
            shutil.copy(os.path.join(SAMPLES, "Pattern%s.tif" % n), tmp_path / folder)
    monkeypatch.chdir(tmp_path)
    matplotlib.use("Agg")
    exec(compile(example, "README.md", "exec"), {})
    assert (tmp_path / "Pattern11-diameters.png").stat().st_size > 0
    assert len(os.listdir(tmp_path / "results-membranes-b" / "OutFiles" / "Pores")) > 0
