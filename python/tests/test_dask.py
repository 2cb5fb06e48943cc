"""wmfilter.dask on a LocalCluster of worker processes, on a dask.bag, and
over fsspec URLs: outputs byte for byte those of wmview convert, failures
with their file and reason."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest
from conftest import SAMPLES, write_document, wmview

distributed = pytest.importorskip("distributed")
import fsspec  # noqa: E402
from wmfilter.dask import convert, expand_paths  # noqa: E402


@pytest.fixture(scope="module")
def collection(tmp_path_factory) -> tuple[Path, list[str]]:
    """200 generated documents and a few bad files, in one folder."""
    folder = tmp_path_factory.mktemp("collection")
    for i in range(200):
        body = "\n\n".join(
            f"{{attr4}}Document {i}{{/attr4}}, part {j}:{{tab}}" + "word " * ((i * 7 + j) % 50)
            for j in range(i % 17 + 1))
        write_document(folder / f"doc{i:03}.wm", "@tabs 10 20\n" + body + "\n")
    (folder / "notes.txt").write_text("plain text, not a document\n")
    (folder / "empty.wm").write_bytes(b"")
    (folder / "cut.wm").write_bytes(SAMPLES[0].read_bytes()[:100])
    return folder, bad_reasons()


def bad_reasons() -> dict[str, str]:
    return {"notes.txt": "not a WordMARC document (it does not begin with a record: its first length field "
                         "reads 28780, more than the 1535 bytes a record can hold)",
            "empty.wm": "not a WordMARC document (the file is empty)"}


def expected_outputs(folder: Path, tmp_path: Path, fmt: str) -> Path:
    out = tmp_path / f"wmview-{fmt}"
    wmview("convert", "-f", fmt, "-d", str(out), *expand_paths([str(folder)]), check=False)
    return out


def same_tree(ours: Path, theirs: Path) -> None:
    assert sorted(p.name for p in ours.iterdir()) == sorted(p.name for p in theirs.iterdir())
    for p in theirs.iterdir():
        assert (ours / p.name).read_bytes() == p.read_bytes(), p.name


def test_local_cluster_of_four_processes_converts_as_wmview_does(collection, tmp_path):
    folder, reasons = collection
    paths = expand_paths([str(folder)])
    assert len(paths) == 203
    with distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 4
        seen = []
        summary = convert(paths, str(tmp_path / "out"), "html", client, progress=seen.append)
    assert len(seen) == 203
    frame = summary.results
    assert list(frame["file"]) == paths, "one row per document, in the order given"
    failures = summary.failures
    assert {Path(f).name: r for f, r in zip(failures["file"], failures["reason"])} == reasons
    assert list(failures["skipped"]) == [True, True]
    assert (summary.converted, summary.failed, summary.skipped) == (201, 0, 2)
    assert str(summary) == ("converted 201 of 201 documents, 1 ends inside a record; "
                            "2 files not WordMARC, skipped")
    assert list(summary.truncated["file"]) == [str(folder / "cut.wm")]
    same_tree(tmp_path / "out", expected_outputs(folder, tmp_path, "html"))


def test_bag_and_fsspec_urls(collection, tmp_path):
    folder, reasons = collection
    paths = [f"file://{p}" for p in expand_paths([str(folder)])][:40] + [f"file://{folder}/notes.txt"]
    summary = convert(paths, f"file://{tmp_path}/bag", "json", scheduler="threads")
    assert summary.converted == 40 and list(summary.failures["reason"]) == [reasons["notes.txt"]]
    assert summary.skipped == 1

    # An in-memory file system stands for a remote store: read and written through fsspec.
    mem = fsspec.filesystem("memory")
    for p in sorted(folder.glob("doc00*.wm")):
        mem.pipe(f"/in/{p.name}", p.read_bytes())
    urls = expand_paths(["memory:///in"])
    assert len(urls) == 10
    summary = convert(urls, "memory:///out", "text", scheduler="sync")
    assert summary.failed == 0
    for p in sorted(folder.glob("doc00*.wm")):
        assert mem.cat(f"/out/{p.stem}.txt") == wmview("-f", "text", str(p)).stdout


def test_command_line_with_a_progress_bar(collection, tmp_path):
    folder, _ = collection
    few = sorted(folder.glob("doc01*.wm")) + [folder / "notes.txt"]
    r = subprocess.run([sys.executable, "-m", "wmfilter.dask", "--workers", "2", "-f", "md",
                        "-d", str(tmp_path / "cli"), *map(str, few)],
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0
    assert r.stdout.strip().endswith("converted 10 of 10 documents; 1 file not WordMARC, skipped")
    assert f"wmfilter: {folder / 'notes.txt'}: not a WordMARC document" in r.stderr
    assert "11/11" in r.stderr, "the progress bar ran to the end"
    for p in few[:-1]:
        assert (tmp_path / "cli" / f"{p.stem}.md").read_bytes() == wmview("-f", "md", str(p)).stdout


def test_expand_paths_walks_folders_and_real_globs(tmp_path):
    for rel in ("a/x.wm", "a/b/y.wm", "a/b/c/z.wm", "a/b/notes.txt", "top.wm"):
        (tmp_path / rel).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / rel).write_bytes(b"")
    rel = lambda paths: [str(Path(p).relative_to(tmp_path)) for p in paths]  # noqa: E731
    assert rel(expand_paths([str(tmp_path / "a")])) == ["a/x.wm", "a/b/notes.txt", "a/b/y.wm", "a/b/c/z.wm"]
    assert rel(expand_paths([str(tmp_path / "**" / "*.wm")])) == ["a/b/c/z.wm", "a/b/y.wm", "a/x.wm", "top.wm"]
    assert rel(expand_paths([str(tmp_path / "a" / "b" / "[yz].wm")])) == ["a/b/y.wm"]
    assert expand_paths([str(tmp_path / "none*.wm")]) == [str(tmp_path / "none*.wm")]
    assert expand_paths([f"file://{tmp_path}/a"]) == expand_paths([str(tmp_path / "a")])


def test_bad_files_fail_alone_and_the_reports_are_written(collection, tmp_path):
    folder, _ = collection
    fifo, dangling = tmp_path / "pipe.wm", tmp_path / "gone.wm"
    os.mkfifo(fifo)
    dangling.symlink_to(tmp_path / "nowhere.wm")
    inputs = [str(folder / "doc001.wm"), str(tmp_path / "missing.wm"), str(fifo), str(dangling),
              str(folder / "notes.txt"), str(folder / "doc002.wm")]
    report, failures = tmp_path / "report.csv", tmp_path / "failures.csv"
    r = subprocess.run([sys.executable, "-m", "wmfilter.dask", "--workers", "2", "-f", "text",
                        "-d", str(tmp_path / "out"), "--report", str(report), "--failures", str(failures),
                        *inputs], capture_output=True, text=True, timeout=120)
    assert r.returncode == 1
    import pandas

    rows = pandas.read_csv(report)
    assert list(rows["file"]) == inputs, "one line per file"
    assert set(rows[rows["ok"]]["file"]) == {str(folder / "doc001.wm"), str(folder / "doc002.wm")}
    assert len(pandas.read_csv(failures)) == len(rows) - 2
