"""One table of conversion cases (output naming, clashes, files skipped and
refused) run through wmview convert --report, the package's convert_files
and python3 -m wmfilter convert alike: each input's status, output and
reason are the table's in all three, and so are the exit status and the
lines on standard error."""

from __future__ import annotations

import csv
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path

import pytest
from conftest import LIBRARY, SAMPLES, WMVIEW
from wmfilter._convert import convert_files

DOC = SAMPLES[0].read_bytes()
TEXT = b"plain text, not a document\n"
NOT_A_DOCUMENT = ("not a WordMARC document (it does not begin with a record: its first length field reads "
                  "28780, more than the 1535 bytes a record can hold)")
CUT_SHORT = "is cut short: it ends inside a record"


@dataclass
class Case:
    what: str
    files: dict[str, bytes]
    inputs: list[str]
    # Per input: (status, output, reason); reasons name paths as given.
    expect: list[tuple[str, str, str]]
    options: list[str] = field(default_factory=list)

    def __str__(self) -> str:
        return self.what


CASES = [
    Case("the last extension gives way to the format's", {"a.wm": DOC, "b": DOC, "c.d.wm": DOC},
         ["a.wm", "b", "c.d.wm"],
         [("converted", "out/a.txt", ""), ("converted", "out/b.txt", ""), ("converted", "out/c.d.txt", "")]),
    Case("--keep-extension keeps it before the format's", {"a.wm": DOC}, ["a.wm"],
         [("converted", "out/a.wm.txt", "")], ["--keep-extension"]),
    Case("the format names the extension", {"a.wm": DOC}, ["a.wm"], [("converted", "out/a.html", "")],
         ["-f", "html"]),
    Case("inputs apart only in their extensions clash, and the later is refused",
         {"same.wm": DOC, "same.doc": DOC}, ["same.wm", "same.doc"],
         [("converted", "out/same.txt", ""),
          ("failed", "", "its output out/same.txt would also be that of same.wm "
                         "(refused; --keep-extension would keep them apart)")]),
    Case("--keep-extension keeps them apart", {"same.wm": DOC, "same.doc": DOC}, ["same.wm", "same.doc"],
         [("converted", "out/same.wm.txt", ""), ("converted", "out/same.doc.txt", "")], ["--keep-extension"]),
    Case("one name in two folders clashes, with nothing to keep them apart",
         {"one/x.wm": DOC, "two/x.wm": DOC}, ["one/x.wm", "two/x.wm"],
         [("converted", "out/x.txt", ""),
          ("failed", "", "its output out/x.txt would also be that of one/x.wm (refused)")]),
    Case("a file that is no document is skipped, and takes no output from another",
         {"x.doc": TEXT, "x.wm": DOC}, ["x.doc", "x.wm"],
         [("skipped", "", NOT_A_DOCUMENT), ("converted", "out/x.txt", "")]),
    Case("--force hands it to the filter, which refuses it", {"notes.wm": TEXT}, ["notes.wm"],
         [("failed", "", "not a WordMARC document")], ["--force"]),
    Case("a missing file fails", {}, ["missing.wm"], [("failed", "", "not found")]),
    Case("a cut document is converted", {"cut.wm": DOC[:100]}, ["cut.wm"], [("converted", "out/cut.txt", "")]),
    Case("a cut document fails under --strict", {"cut.wm": DOC[:100]}, ["cut.wm"],
         [("failed", "", CUT_SHORT)], ["--strict"]),
    Case("an output that is one of the inputs is refused", {"out/a.txt": DOC}, ["out/a.txt"],
         [("failed", "", "out/a.txt: is the same file as the input out/a.txt (refused: it would be overwritten)")]),
]


def lay_out(folder: Path, case: Case) -> None:
    folder.mkdir()
    for name, data in case.files.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(data)


def option(case: Case, name: str) -> bool:
    return name in case.options


def fmt(case: Case) -> str:
    return case.options[case.options.index("-f") + 1] if "-f" in case.options else "text"


@pytest.mark.parametrize("case", CASES, ids=str)
def test_wmview_and_the_package_convert_alike(case, tmp_path, monkeypatch):
    theirs, ours, module = tmp_path / "wmview", tmp_path / "api", tmp_path / "module"
    for folder in (theirs, ours, module):
        lay_out(folder, case)

    w = subprocess.run([str(WMVIEW), "--filter", str(LIBRARY), "convert", *case.options, "-d", "out", "--report", "../report.csv",
                        *case.inputs], cwd=theirs, capture_output=True, timeout=120)
    with open(tmp_path / "report.csv", newline="") as f:
        rows = {row["input"]: row for row in csv.DictReader(f)}
    assert [(rows[i]["status"], rows[i]["output"], rows[i]["reason"]) for i in case.inputs] == case.expect

    monkeypatch.chdir(ours)
    results = convert_files(case.inputs, "out", fmt(case), strict=option(case, "--strict"),
                            force=option(case, "--force"), keep_extension=option(case, "--keep-extension"))
    assert [(r.status, r.output or "", r.reason) for r in results] == case.expect
    assert [r.verdict for r in results] == [rows[i]["verdict"] for i in case.inputs]
    assert [r.damage for r in results] == [rows[i]["damage"] for i in case.inputs]

    m = subprocess.run([sys.executable, "-m", "wmfilter", "convert", *case.options, "-d", "out", *case.inputs],
                       cwd=module, capture_output=True, timeout=120)
    assert m.returncode == w.returncode
    assert sorted(m.stderr.decode().splitlines()) == sorted(w.stderr.decode().replace("wmview:", "wmfilter:")
                                                           .splitlines())
    for folder in (ours, module):
        assert tree(folder) == tree(theirs)


def tree(folder: Path) -> dict[str, bytes]:
    return {p.relative_to(folder).as_posix(): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}
