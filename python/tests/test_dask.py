"""wmfilter.dask on a LocalCluster of worker processes, on a dask.bag, and
over fsspec URLs: outputs byte for byte those of wmview convert, failures
with their file and reason."""

from __future__ import annotations

import csv
import os
import pty
import select
import subprocess
import sys
import time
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
    assert list(frame["input"]) == paths, "one row per document, in the order given"
    skipped = frame[frame["skipped"]]
    assert {Path(f).name: r for f, r in zip(skipped["input"], skipped["reason"])} == reasons
    assert list(skipped["status"]) == ["skipped", "skipped"]
    assert summary.failures.empty, "files that are no documents are skipped, not failed"
    assert (summary.converted, summary.failed, summary.skipped) == (201, 0, 2)
    assert str(summary) == ("converted 201 of 201 documents, 1 ends inside a record; "
                            "2 files not WordMARC, skipped")
    assert list(summary.truncated["input"]) == [str(folder / "cut.wm")]
    same_tree(tmp_path / "out", expected_outputs(folder, tmp_path, "html"))


def test_bag_and_fsspec_urls(collection, tmp_path):
    folder, reasons = collection
    paths = [f"file://{p}" for p in expand_paths([str(folder)])][:40] + [f"file://{folder}/notes.txt"]
    summary = convert(paths, f"file://{tmp_path}/bag", "json", scheduler="threads")
    assert summary.converted == 40 and summary.failures.empty
    assert list(summary.results[summary.results["skipped"]]["reason"]) == [reasons["notes.txt"]]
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


def run_on_terminal(args: list[str], timeout: float = 120) -> tuple[int, str, str]:
    """Runs `args` with standard error on a terminal: (status, stdout, what the terminal got)."""
    master, slave = pty.openpty()
    p = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave)
    os.close(slave)
    got = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if select.select([master], [], [], 0.5)[0]:
            try:
                data = os.read(master, 65536)
            except OSError:  # the other end closed
                break
            if not data:
                break
            got += data
        elif p.poll() is not None:
            break
    os.close(master)
    out = p.communicate(timeout=max(1.0, deadline - time.monotonic()))[0]
    return p.returncode, out.decode(), got.decode(errors="replace")


def test_command_line_with_a_progress_bar(collection, tmp_path):
    """On a terminal a bar runs to the end, and every message has a line of
    its own, never the bar's; elsewhere there is no bar to share lines with."""
    folder, _ = collection
    few = sorted(folder.glob("doc01*.wm")) + [folder / "notes.txt", folder / "cut.wm"]
    args = [sys.executable, "-m", "wmfilter.dask", "--workers", "2", "-f", "md", "-d", str(tmp_path / "cli"),
            *map(str, few)]
    status, out, terminal = run_on_terminal(args)
    assert status == 0, terminal
    assert out.strip().endswith("converted 11 of 11 documents, 1 ends inside a record; "
                                "1 file not WordMARC, skipped")
    assert "12/12" in terminal, "the progress bar ran to the end"
    messages = [line.split("\r")[-1] for line in terminal.replace("\r\n", "\n").split("\n") if "wmfilter: " in line]
    assert sorted(messages) == sorted([
        f"wmfilter: {folder / 'notes.txt'}: not a WordMARC document (it does not begin with a record: its "
        "first length field reads 28780, more than the 1535 bytes a record can hold)",
        f"wmfilter: {folder / 'cut.wm'}: is cut short: it ends inside a record"]), terminal
    for p in few[:-2]:
        assert (tmp_path / "cli" / f"{p.stem}.md").read_bytes() == wmview("-f", "md", str(p)).stdout

    r = subprocess.run(args, capture_output=True, text=True, timeout=120)
    assert r.returncode == 0
    assert sorted(line for line in r.stderr.splitlines() if line.startswith("wmfilter: ")) == sorted(messages)
    assert "it/s" not in r.stderr and "doc/s" not in r.stderr and "12/12" not in r.stderr


def test_a_folder_converts_as_wmview_convert_r_converts_it(tmp_path):
    """Its tree mirrored (the same name in two folders is two outputs), and
    the report's lines those of wmview convert -r --report."""
    archive = tmp_path / "archive"
    for rel in ("1987/letter.wm", "1988/letter.wm", "1988/memo", "notes.wm"):
        (archive / rel).parent.mkdir(parents=True, exist_ok=True)
        (archive / rel).write_bytes(SAMPLES[0].read_bytes())
    (archive / "1988" / "readme.txt").write_text("plain text, not a document\n")

    theirs, ours = tmp_path / "wmview", tmp_path / "dask"
    wmview("convert", "-r", "-d", str(theirs), "--report", str(tmp_path / "wmview.csv"), str(archive))
    summary = convert([str(archive)], str(ours), "text", scheduler="sync")
    assert summary.failed == 0 and summary.skipped == 1
    assert tree(ours) == tree(theirs)
    assert sorted(tree(ours)) == ["1987/letter.txt", "1988/letter.txt", "1988/memo.txt", "notes.txt"]

    r = subprocess.run([sys.executable, "-m", "wmfilter.dask", "--workers", "1", "-d", str(tmp_path / "cli"),
                        "--report", str(tmp_path / "dask.csv"), str(archive)],
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    wanted = report_rows(tmp_path / "wmview.csv", theirs)
    assert report_rows(tmp_path / "dask.csv", tmp_path / "cli") == wanted
    assert {row["input"]: row["status"] for row in wanted.values()}[str(archive / "1988" / "readme.txt")] == "skipped"


def tree(folder: Path) -> dict[str, bytes]:
    return {p.relative_to(folder).as_posix(): p.read_bytes() for p in folder.rglob("*") if p.is_file()}


def report_rows(report: Path, out: Path) -> dict[str, dict[str, str]]:
    """A report's lines by input, the output folder written OUT and the times left out."""
    with open(report, newline="") as f:
        rows = list(csv.DictReader(f))
    return {row["input"]: {k: v.replace(str(out), "OUT") for k, v in row.items() if k != "seconds"}
            for row in rows}


def test_expand_paths_walks_folders_and_real_globs(tmp_path):
    for rel in ("a/x.wm", "a/b/y.wm", "a/b/c/z.wm", "a/b/notes.txt", "top.wm"):
        (tmp_path / rel).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / rel).write_bytes(b"")
    rel = lambda paths: [str(Path(p).relative_to(tmp_path)) for p in paths]  # noqa: E731
    # A folder's names in the order of their bytes, as wmview walks it.
    assert rel(expand_paths([str(tmp_path / "a")])) == ["a/b/c/z.wm", "a/b/notes.txt", "a/b/y.wm", "a/x.wm"]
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

    rows = pandas.read_csv(report, keep_default_na=False)
    assert list(rows.columns) == ["input", "output", "verdict", "status", "reason", "damage", "bytes_in",
                                  "bytes_out", "seconds"], "wmview convert --report's columns"
    # A line as each is done, as wmview writes its report.
    assert sorted(rows["input"]) == sorted(inputs), "one line per file"
    assert set(rows[rows["status"] == "converted"]["input"]) == {str(folder / "doc001.wm"), str(folder / "doc002.wm")}
    failed = pandas.read_csv(failures, keep_default_na=False)
    assert sorted(failed["input"]) == sorted(inputs[1:4]), "the files skipped as no documents are no failures"
    assert set(failed["status"]) == {"failed"}
