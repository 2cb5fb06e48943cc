"""The archivist's corpus (tests/corpus/make_corpus.py) through the installed
package and a LocalCluster, beside the real wmview: every file of the tree
has one verdict, and wmview's convert report, the package's identification
and the Dask runner's report agree with each other and with the truth the
generator wrote."""

from __future__ import annotations

import json
import os
import subprocess
import sys

import pytest
from conftest import TOP, wmview

import wmfilter

distributed = pytest.importorskip("distributed")
from wmfilter.dask import convert as dask_convert  # noqa: E402

@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    work = tmp_path_factory.mktemp("corpus")
    root = work / "tree"
    subprocess.run([sys.executable, str(TOP / "tests" / "corpus" / "make_corpus.py"), str(root), "--seed", "5",
                    "--documents", "12", "--system-files", "40"], check=True, timeout=300)
    truth = json.loads((work / "tree.truth.json").read_text())
    # Files the run can read: the unreadable ones are readable to root, and
    # FIFOs and links that lead nowhere are no files to judge.
    files = {bytes.fromhex(e["path_hex"]): e for e in truth["files"]
             if e["verdict"] != "error" and e["kind"] not in ("unreadable", "unreadable folder")}
    return root, files


def test_wmview_the_package_and_dask_give_every_file_the_same_verdict(corpus, tmp_path):
    root, files = corpus
    paths = [os.path.join(os.fsencode(root), rel) for rel in sorted(files)]

    # wmview convert -r with its report: one line per input.
    report = tmp_path / "wmview.jsonl"
    wmview("convert", "-r", "-d", str(tmp_path / "wmview-out"), "--report", str(report), str(root), check=False)
    by_wmview = {}
    for line in report.read_text(encoding="utf-8", errors="surrogateescape").splitlines():
        row = json.loads(line)
        rel = os.path.relpath(os.fsencode(row["input"]), os.fsencode(root))
        if rel in files:
            assert rel not in by_wmview, rel
            by_wmview[rel] = row["verdict"]
    assert set(by_wmview) == set(files)

    # The package's own identification, each path as bytes.
    by_package = {rel: ("not_wordmarc" if not wmfilter.identify(p) else "wordmarc")
                  for rel, p in zip(sorted(files), paths)}

    # The Dask runner on a LocalCluster: one row per input, the files that
    # are not WordMARC skipped as wmview skips them.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        summary = dask_convert([os.fsdecode(p) for p in paths], str(tmp_path / "dask-out"), client=client)
    rows = summary.results
    assert len(rows) == len(paths)
    by_dask = {}
    for _, r in rows.iterrows():
        rel = os.path.relpath(os.fsencode(r["input"]), os.fsencode(root))
        by_dask[rel] = "not_wordmarc" if r["skipped"] else ("wordmarc" if r["ok"] else "failed: " + r["reason"])

    for rel, e in files.items():
        expected = e["verdict"]
        assert by_wmview[rel] == expected, (rel, e["kind"])
        wordmarc = "not_wordmarc" if expected == "not_wordmarc" else "wordmarc"
        assert by_package[rel] == wordmarc, (rel, e["kind"])
        assert by_dask[rel] == wordmarc, (rel, e["kind"], by_dask[rel])
