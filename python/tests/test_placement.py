"""Outputs converted in a batch and put in place together (the Dask task,
convert_files): the same outputs, modes, links and reasons as documents
converted one at a time, and no file overwritten that was not there to be."""

from __future__ import annotations

import dataclasses
import os
from pathlib import Path

import pytest
from conftest import SAMPLES, wmview
from wmfilter import _core
from wmfilter._convert import convert_file, convert_together

pytest.importorskip("dask")
from wmfilter.dask import convert, convert_batch  # noqa: E402


@pytest.fixture
def inputs(tmp_path) -> Path:
    folder = tmp_path / "in"
    folder.mkdir()
    for name in ("a", "b", "c", "d"):
        (folder / f"{name}.wm").write_bytes(SAMPLES[0].read_bytes())
    (folder / "notes.wm").write_text("plain text, not a document\n")
    (folder / "cut.wm").write_bytes(SAMPLES[0].read_bytes()[:100])
    return folder


def prepare(out: Path) -> None:
    """An output folder with a file to replace, a link to follow, a link to
    nothing, and a document that is itself the output of its conversion."""
    out.mkdir()
    (out / "b.txt").write_text("old")
    (out / "b.txt").chmod(0o640)
    (out / "kept.txt").write_text("old")
    (out / "kept.txt").chmod(0o600)
    (out / "c.txt").symlink_to("kept.txt")
    (out / "d.txt").symlink_to("nowhere.txt")
    (out / "e.txt").write_bytes(SAMPLES[0].read_bytes())


def batch(inputs: Path, out: Path) -> list[tuple[str, str, str]]:
    # A document that fails, and one that is skipped, in the middle.
    names = ["a", "notes", "missing", "b", "cut", "c", "d"]
    items = [(str(inputs / f"{n}.wm"), str(out / f"{n}.txt"), "") for n in names]
    return items + [(str(out / "e.txt"), str(out / "e.txt"), ""),
                    (str(inputs / "a.wm"), str(out / "refused.txt"), "refused before the batch")]


def state(folder: Path) -> dict[str, tuple]:
    """Each name: a link's target, else the mode and contents."""
    return {p.name: ("link", os.readlink(p)) if p.is_symlink() else (p.stat().st_mode & 0o777, p.read_bytes())
            for p in folder.iterdir()}


def outcome(results, folder: Path) -> list[tuple]:
    return [(r.file, r.output, r.ok, r.reason.replace(str(folder), "OUT"), r.truncated, r.skipped)
            for r in results]


def test_a_batch_places_what_one_at_a_time_writes(inputs, tmp_path):
    together, alone = tmp_path / "together", tmp_path / "alone"
    for out in (together, alone):
        prepare(out)
    got = convert_batch(batch(inputs, together), "text")
    files = [f for f, _, _ in batch(inputs, alone)]
    want = [convert_file(f, o, "text", None, r, files) for f, o, r in batch(inputs, alone)]

    assert outcome(got, together) == [
        (f.replace(str(alone), str(together)), o.replace(str(alone), str(together)) if o else None, ok, reason,
         cut, skipped)
        for f, o, ok, reason, cut, skipped in outcome(want, alone)]
    assert state(together) == state(alone)
    text = wmview("-f", "text", str(SAMPLES[0])).stdout
    assert [(Path(r.file).name, r.ok) for r in got] == [
        ("a.wm", True), ("notes.wm", False), ("missing.wm", False), ("b.wm", True), ("cut.wm", True),
        ("c.wm", True), ("d.wm", False), ("e.txt", False), ("a.wm", False)]
    assert got[1].skipped and got[1].reason.startswith("not a WordMARC document")
    assert got[4].truncated
    assert "symbolic link to a missing file" in got[6].reason
    assert "refused: it would be overwritten" in got[7].reason
    files = state(together)
    assert files["a.txt"] == (0o666 & ~current_umask(), text)
    assert files["b.txt"] == (0o640, text), "replaced whole, its mode kept"
    assert files["c.txt"] == ("link", "kept.txt") and files["kept.txt"] == (0o600, text)
    assert files["d.txt"] == ("link", "nowhere.txt")
    assert files["e.txt"][1] == SAMPLES[0].read_bytes()
    assert sorted(files) == ["a.txt", "b.txt", "c.txt", "cut.txt", "d.txt", "e.txt", "kept.txt"], \
        "no temporary left behind"


def current_umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


def test_a_name_taken_before_the_batch_is_placed_is_kept(inputs, tmp_path, monkeypatch):
    """Another writer takes a new output's name while the batch is written:
    its file stays, and that output fails with the reason."""
    out = tmp_path / "out"
    out.mkdir()
    real = _core.Placement

    class Overtaken(real):
        def place(self):
            (out / "b.txt").write_text("someone else's")
            return super().place()

    monkeypatch.setattr(_core, "Placement", Overtaken)
    items = [(str(inputs / f"{n}.wm"), str(out / f"{n}.txt"), "") for n in ("a", "b", "c")]
    got = convert_together(items, "text")
    assert [r.ok for r in got] == [True, False, True]
    assert got[1] == dataclasses.replace(got[1], output=None,
                                         reason=f"{out / 'b.txt'}: cannot put it in place (File exists)")
    assert (out / "b.txt").read_text() == "someone else's"
    assert sorted(p.name for p in out.iterdir()) == ["a.txt", "b.txt", "c.txt"]


def test_dask_never_converts_onto_an_input(inputs, tmp_path):
    """An output that is an input, by its name, a link or a hard link, is
    refused before any task runs."""
    out = tmp_path / "out"
    out.mkdir()
    (out / "self.txt").write_bytes(SAMPLES[0].read_bytes())
    (out / "b.txt").symlink_to(inputs / "b.wm")
    os.link(inputs / "c.wm", out / "c.txt")
    paths = [str(inputs / "a.wm"), str(inputs / "b.wm"), str(inputs / "c.wm"), str(out / "self.txt")]
    summary = convert(paths, str(out), "text", scheduler="sync")
    assert list(summary.results["ok"]) == [True, False, False, False]
    assert list(summary.results["reason"])[1:] == [
        f"{out / name}: is the same file as the input {inputs / name.replace('.txt', '.wm')} "
        "(refused: it would be overwritten)" for name in ("b.txt", "c.txt")] + [
        f"{out / 'self.txt'}: is the same file as the input {out / 'self.txt'} (refused: it would be overwritten)"]
    for name in ("b.wm", "c.wm"):
        assert (inputs / name).read_bytes() == SAMPLES[0].read_bytes()
