"""The renderers are wmview's: every sample in every format, byte for byte,
and the package's command line against wmview's."""

from __future__ import annotations

import os
import re
import subprocess
import sys

import pytest
import wmfilter
from conftest import SAMPLES, wmview

FORMATS = {"text": "text", "html": "to_html", "md": "to_markdown", "gfm": "gfm", "json": "to_json"}


@pytest.mark.parametrize("sample", SAMPLES + ["rich"], ids=lambda s: getattr(s, "name", s))
def test_every_format_is_wmviews(sample, rich_doc):
    path = rich_doc if sample == "rich" else sample
    with wmfilter.open(path) as doc:
        for fmt, method in FORMATS.items():
            got = doc.to_markdown("gfm") if fmt == "gfm" else getattr(doc, method)()
            expected = wmview("-f", fmt, str(path)).stdout
            assert got.encode() == expected, fmt
        # From bytes, given the same name, HTML and JSON show it the same.
        assert wmfilter.from_bytes(path.read_bytes(), name=path.name).to_json().encode() == \
            wmview("-f", "json", str(path)).stdout


def test_render_document_writes_pandocs_model_as_wmview_does():
    for sample in SAMPLES:
        out, truncated = wmfilter.render_document(sample, "pandoc")
        assert out == wmview("-f", "pandoc", str(sample)).stdout
        assert not truncated
        assert out.startswith(b'{"pandoc-api-version":[1,22],')


def run_module(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "wmfilter", *args], capture_output=True, timeout=120)


def test_module_prints_the_document_as_wmview_does(tmp_path):
    for sample in SAMPLES:
        assert run_module(str(sample)).stdout == wmview(str(sample)).stdout
        assert run_module("-f", "HTML", str(sample)).stdout == wmview("-f", "html", str(sample)).stdout
    bad = tmp_path / "bad.txt"
    bad.write_text("no document\n")
    r = run_module(str(bad))
    assert r.returncode == 1 and r.stdout == b""
    assert r.stderr.decode().startswith(f"wmfilter: {bad}: not a WordMARC document (it does not begin")
    r = run_module(str(tmp_path / "missing.wm"))
    assert r.returncode == 1 and "missing.wm" in r.stderr.decode()


def test_module_convert_mirrors_wmview_convert(tmp_path):
    bad = tmp_path / "bad.wm"
    bad.write_text("no document\n")
    cut = tmp_path / "cut.wm"
    cut.write_bytes(SAMPLES[0].read_bytes()[:100])
    inputs = [str(s) for s in SAMPLES] + [str(bad), str(cut)]
    # One job writes the files in chunks placed together; three, one at a time.
    for fmt, strict, jobs in (("text", [], "1"), ("html", [], "3"), ("json", ["--strict"], "1")):
        ours, theirs = tmp_path / f"py-{fmt}", tmp_path / f"wmview-{fmt}"
        r = run_module("convert", *strict, "-f", fmt, "-d", str(ours), "-j", jobs, *inputs)
        w = wmview("convert", *strict, "-f", fmt, "-d", str(theirs), *inputs, check=False)
        assert (r.returncode, w.returncode) == (1, 1)
        # The same lines, each document's and the summary, in our name.
        assert sorted(r.stderr.decode().splitlines()) == sorted(
            w.stderr.decode().replace("wmview:", "wmfilter:").splitlines())
        assert f"{bad}: not a WordMARC document" in r.stderr.decode()
        assert sorted(p.name for p in ours.iterdir()) == sorted(p.name for p in theirs.iterdir())
        for p in theirs.iterdir():
            assert (ours / p.name).read_bytes() == p.read_bytes(), p.name


def test_convert_never_writes_onto_an_input(tmp_path):
    doc = tmp_path / "notes.txt"
    doc.write_bytes(SAMPLES[0].read_bytes())
    before = doc.read_bytes()
    r = run_module("convert", "-f", "text", "-d", str(tmp_path), str(doc))
    w = wmview("convert", "-f", "text", "-d", str(tmp_path), str(doc), check=False)
    assert r.returncode == w.returncode == 1
    assert r.stderr.decode() == w.stderr.decode().replace("wmview:", "wmfilter:")
    assert "refused: it would be overwritten" in r.stderr.decode()
    assert doc.read_bytes() == before


def test_convert_writes_as_wmview_writes(tmp_path):
    """Through wmview's output rules: a link stays a link, the file it names
    keeps its mode and is replaced whole, no temporary is left behind."""
    sample = SAMPLES[0]
    ours, theirs = tmp_path / "py", tmp_path / "wmview"
    for d in (ours, theirs):
        d.mkdir()
        target = d / "kept.txt"
        target.write_text("old")
        target.chmod(0o640)
        (d / f"{sample.stem}.txt").symlink_to("kept.txt")
    r = run_module("convert", "-f", "text", "-d", str(ours), str(sample))
    w = wmview("convert", "-f", "text", "-d", str(theirs), str(sample))
    assert r.returncode == w.returncode == 0
    for d in (ours, theirs):
        link = d / f"{sample.stem}.txt"
        assert link.is_symlink() and os.readlink(link) == "kept.txt"
        assert (d / "kept.txt").stat().st_mode & 0o777 == 0o640
        assert sorted(p.name for p in d.iterdir()) == sorted([link.name, "kept.txt"])
    assert (ours / "kept.txt").read_bytes() == (theirs / "kept.txt").read_bytes() == wmview(str(sample)).stdout


def test_module_help_lists_convert():
    r = subprocess.run([sys.executable, "-m", "wmfilter", "--help"], capture_output=True, text=True,
                       timeout=60, check=True)
    assert "convert" in r.stdout


def test_the_package_has_opendocument_output_where_its_libraries_are():
    have = subprocess.run(["pkg-config", "--exists", "librevenge-0.0", "libodfgen-0.1", "libzip", "zlib",
                           "libdeflate"]).returncode == 0
    import wmfilter._core as core
    assert ("odt" in core.formats()) == have
    if have:
        out, _ = wmfilter.render_document(SAMPLES[0], "odt")
        assert out[:2] == b"PK" and out == wmview("-f", "odt", str(SAMPLES[0])).stdout


def undated(pdf: bytes) -> bytes:
    """A PDF without the moment it was made."""
    return re.sub(rb"/CreationDate \(D:[0-9]+Z\)", b"", pdf)


def test_the_package_has_pdf_output_where_pango_and_cairo_are():
    have = subprocess.run(["pkg-config", "--exists", "pangocairo", "cairo-pdf"]).returncode == 0
    import wmfilter._core as core
    assert ("pdf" in core.formats()) == have
    if have:
        out, _ = wmfilter.render_document(SAMPLES[0], "pdf")
        assert out[:5] == b"%PDF-" and undated(out) == undated(wmview("-f", "pdf", str(SAMPLES[0])).stdout)
