"""The examples work as written: index.py over the samples and a bad file,
and every cell of notebook.md, whose shown results must be what it gives."""

from __future__ import annotations

import ast
import json
import os
import re
import subprocess
import sys

import wmfilter
from conftest import SAMPLES, TOP

EXAMPLES = TOP / "examples" / "python"


def test_index_writes_one_record_per_paragraph(tmp_path):
    bad = tmp_path / "bad.wm"
    bad.write_text("no document\n")
    out = tmp_path / "index.jsonl"
    r = subprocess.run([sys.executable, str(EXAMPLES / "index.py"), "-o", str(out), *map(str, SAMPLES), str(bad)],
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 1
    assert f"index.py: {bad}: not a WordMARC document" in r.stderr
    records = [json.loads(line) for line in out.read_text(encoding="utf-8").splitlines()]
    assert len({rec["id"] for rec in records}) == len(records)
    for sample in SAMPLES:
        texts = [p.text.strip() for p in wmfilter.open(sample).paragraphs() if p.text.strip()]
        assert [rec["text"] for rec in records if rec["document"] == str(sample)] == texts


def cells(markdown: str) -> list[tuple[str, str | None]]:
    """Each python block, with the plain block that shows its result, if any."""
    found = re.findall(r"```python\n(.*?)```\n(?:```\n(.*?)```\n)?", markdown, re.S)
    return [(code, shown or None) for code, shown in found]


def test_notebook_cells_run_and_show_what_they_give(monkeypatch):
    monkeypatch.chdir(TOP)
    scope: dict = {}
    checked = 0
    for code, shown in cells((EXAMPLES / "notebook.md").read_text()):
        tree = ast.parse(code)
        last = tree.body.pop() if tree.body and isinstance(tree.body[-1], ast.Expr) else None
        exec(compile(tree, "notebook.md", "exec"), scope)
        if last is not None:
            value = eval(compile(ast.Expression(last.value), "notebook.md", "eval"), scope)
            if shown is not None:
                assert "".join(repr(value).split()) == "".join(shown.split()), code
                checked += 1
    assert checked >= 5, "the notebook shows results for its cells"
