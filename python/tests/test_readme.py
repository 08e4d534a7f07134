"""The README's Python snippets, as a newcomer runs them: each in a fresh directory that holds
the bundled examples alone, by the environment's interpreter, printing exactly the output the
README shows after it."""
import os
import re
import shutil
import subprocess
import sys

import pytest

README = os.environ.get("FEATDIST_README",
                        os.path.join(os.path.dirname(__file__), "..", "..", "README.md"))
EXAMPLES = os.environ.get("FEATDIST_EXAMPLES",
                          os.path.join(os.path.dirname(__file__), "..", "..", "examples"))


def snippets():
    """Each Python block of the README with the plain block that follows it, its output."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    pairs = re.findall(r"^```python\n(.*?)^```\n\n```\n(.*?)^```\n", text, re.M | re.S)
    assert len(pairs) >= 3, "the README's Python snippets and their outputs"
    return pairs


@pytest.mark.parametrize("code,output", snippets(), ids=lambda v: v.splitlines()[0][:40])
def test_readme_snippet_prints_what_the_readme_shows(code, output, tmp_path):
    if "dask" in code:
        pytest.importorskip("dask.distributed",
                            reason="needs dask's distributed: apt-get install python3-distributed")
    if "sklearn" in code:
        pytest.importorskip("sklearn", reason="needs scikit-learn: apt-get install python3-sklearn")
    shutil.copytree(EXAMPLES, tmp_path / "examples")
    (tmp_path / "snippet.py").write_text(code)
    env = {k: v for k, v in os.environ.items() if not k.startswith(("FEATDIST", "DASK"))}
    run = subprocess.run([sys.executable, "snippet.py"], cwd=tmp_path, env=env,
                         capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    assert run.stdout == output
