"""The package's API over each kind of source, its errors, restart points,
truncation and threads."""

from __future__ import annotations

import io
import os
import threading
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest
import wmfilter
from conftest import LIBRARY, SAMPLES, write_document


def sources(path: Path):
    """The same document as every kind of source the package takes, each
    with the call that opens it."""
    data = path.read_bytes()
    return [
        ("path", str(path), wmfilter.open),
        ("bytes path", os.fsencode(path), wmfilter.open),
        ("pathlike", path, wmfilter.open),
        ("bytes", data, wmfilter.from_bytes),
        ("bytearray", bytearray(data), wmfilter.from_bytes),
        ("memoryview", memoryview(data), wmfilter.from_bytes),
        ("bytearray to open", bytearray(data), wmfilter.open),
        ("file object", open(path, "rb"), wmfilter.open),
        ("BytesIO", io.BytesIO(data), wmfilter.open),
        ("raw stream", io.FileIO(path), wmfilter.open),
    ]


def model(doc: wmfilter.Document) -> list[wmfilter.Paragraph]:
    return list(doc.paragraphs())


class TestSources:
    def test_every_source_reads_as_the_path(self, rich_doc):
        with wmfilter.open(rich_doc) as doc:
            expected = model(doc)
            expected_text = doc.text()
        assert len(expected) >= 4
        for kind, source, opener in sources(rich_doc):
            with opener(source, name="rich.wm") as doc:
                assert model(doc) == expected, kind
                assert doc.text() == expected_text, kind
                assert doc.to_html() == wmfilter.open(rich_doc).to_html(), kind
            if opener is wmfilter.open:
                assert wmfilter.identify(source), kind

    def test_model_carries_attributes_specials_layout_and_mode(self, rich_doc):
        ps = model(wmfilter.open(rich_doc))
        first = ps[0]
        assert first.runs[0] == wmfilter.Run("Bold", frozenset({"bold"}), "normal")
        names = {n for r in first.runs for n in r.attributes}
        assert {"bold", "underline", "superscript", "subscript", "overstrike"} <= names
        assert (first.layout.left_margin, first.layout.right_margin) == (5 * 144, 69 * 144)  # columns from 1
        assert [t.position for t in first.layout.tabs] == [8 * 144, 16 * 144, 24 * 144]
        assert ps[1].layout.indent == 4 * 144
        assert [s.name for s in ps[1].items if isinstance(s, wmfilter.Special)] == [
            "required space", "required hyphen"]
        assert ps[2].mode == "set off" and "line break" in [getattr(i, "name", "") for i in ps[2].items]
        assert ps[3].text == "Item\tUnit"
        assert any(t.aligned and t.align_char == "." for t in ps[4].layout.tabs)
        assert [p.index for p in ps] == list(range(len(ps)))

    def test_a_file_object_is_read_from_its_start_and_left_open(self, rich_doc):
        f = open(rich_doc, "rb")
        f.seek(10)
        with wmfilter.open(f) as doc:
            assert doc.name == "rich.wm"
            assert model(doc) == model(wmfilter.open(rich_doc))
        assert not f.closed

    def test_source_of_another_type_is_refused(self):
        with pytest.raises(TypeError, match="not int"):
            wmfilter.open(42)


class TestErrors:
    @pytest.mark.parametrize("kind", ["path", "bytes", "file object"])
    def test_not_wordmarc(self, tmp_path, kind):
        p = tmp_path / "notes.txt"
        p.write_bytes(b"just some text, not a document\n")
        source = {"path": str(p), "bytes": p.read_bytes(), "file object": open(p, "rb")}[kind]
        opener = wmfilter.from_bytes if kind == "bytes" else wmfilter.open
        if kind != "bytes":
            assert not wmfilter.identify(source if kind != "file object" else open(p, "rb"))
        with pytest.raises(wmfilter.NotWordMarcError) as e:
            opener(source)
        assert isinstance(e.value, ValueError)
        # The structure's reason, in wmview's words.
        reason = "not a WordMARC document (it does not begin with a record"
        assert e.value.reason.startswith(reason)
        if kind == "path":
            assert str(e.value).startswith(f"{p}: {reason}")

    @pytest.mark.parametrize("make, exc", [
        (lambda d: d / "missing.wm", FileNotFoundError),
        (lambda d: d, IsADirectoryError),
    ])
    def test_unreadable_paths_are_oserrors_naming_the_file(self, tmp_path, make, exc):
        path = make(tmp_path)
        for call in (wmfilter.open, wmfilter.identify):
            with pytest.raises(exc) as e:
                call(str(path))
            assert e.value.filename == str(path)

    def test_missing_or_wrong_library(self, tmp_path, rich_doc, monkeypatch):
        fake = tmp_path / "libfake.so"
        fake.write_text("not a library")
        for given, reason in [(tmp_path / "none.so", "No such file"), (fake, "unreadable filter")]:
            with pytest.raises(wmfilter.FilterLoadError) as e:
                wmfilter.open(rich_doc, library=given)
            assert isinstance(e.value, OSError)
            assert str(given) in str(e.value) and reason in str(e.value)
            monkeypatch.setenv("WMFILTER_LIBRARY", str(given))
            with pytest.raises(wmfilter.FilterLoadError):
                wmfilter.render_document(rich_doc, "text")
            monkeypatch.setenv("WMFILTER_LIBRARY", str(LIBRARY))

    def test_failing_file_object_raises_its_own_exception(self, tmp_path):
        long = write_document(tmp_path / "long.wm", ("words " * 100 + "\n\n") * 200)

        class Failing(io.BytesIO):
            def readinto(self, b):
                if self.tell() >= 16384:
                    raise ConnectionError("the share went away")
                return super().readinto(b)

        # The identification reads the whole file: the open fails...
        with pytest.raises(ConnectionError, match="share went away"):
            wmfilter.open(Failing(long.read_bytes()))
        # ... and, forced past it, the reading.
        doc = wmfilter.open(Failing(long.read_bytes()), force=True)
        with pytest.raises(ConnectionError, match="share went away"):
            list(doc.paragraphs())
        with pytest.raises(ConnectionError):
            doc.text()

    def test_bad_restart_point(self, rich_doc):
        with pytest.raises(ValueError, match="156 bytes"):
            wmfilter.open(rich_doc).read_chunk(b"short")


class TestTruncation:
    @pytest.mark.parametrize("sample", SAMPLES, ids=lambda s: s.name)
    def test_cuts_inside_a_record_are_truncated(self, sample, tmp_path):
        whole = sample.read_bytes()
        assert not wmfilter.open(sample).truncated
        for cut in (10, len(whole) // 2, len(whole) - 1):
            path = tmp_path / "cut.wm"
            path.write_bytes(whole[:cut])
            assert wmfilter.open(path).truncated, cut
            assert wmfilter.from_bytes(whole[:cut]).truncated, cut
            # Known from a reading that reached the end, too.
            doc = wmfilter.open(io.BytesIO(whole[:cut]))
            list(doc.paragraphs())
            assert doc._truncated is True, cut


class TestChunks:
    @pytest.mark.parametrize("sample", SAMPLES + ["rich"], ids=lambda s: getattr(s, "name", s))
    def test_read_chunk_equals_the_sequential_read(self, sample, rich_doc):
        path = rich_doc if sample == "rich" else sample
        doc = wmfilter.open(path)
        sequential = model(doc)
        chunks = doc.chunks()
        assert chunks[-1].end_of_data and not any(c.end_of_data for c in chunks[:-1])
        assert all(len(c.point) == 156 for c in chunks)
        # Restored in reverse order, from the points alone.
        got = {c.index: doc.read_chunk(c) for c in reversed(chunks)}
        joined = [p for i in sorted(got) for p in got[i]]
        assert joined == sequential
        assert doc.read_chunk(chunks[1].point, index=1) == got[1]


class TestRenderers:
    def test_unknown_names_are_refused(self, rich_doc):
        doc = wmfilter.open(rich_doc)
        with pytest.raises(ValueError, match="unknown Markdown flavor"):
            doc.to_markdown("commonmark")
        with pytest.raises(ValueError, match="unknown format 'rtf'"):
            doc.render("rtf")


class TestThreads:
    def test_threads_in_parallel_give_what_one_thread_gives(self, tmp_path):
        docs = []
        for i in range(16):
            body = "\n\n".join(f"Document {i}, paragraph {j}: " + "word " * (j % 40) for j in range(300))
            docs.append(write_document(tmp_path / f"d{i}.wm", body + "\n"))

        def work(path):
            with wmfilter.open(path) as d:
                return d.to_json(), [p.text for p in d.paragraphs()], d.chunks()[-1].index

        alone = [work(p) for p in docs]
        with ThreadPoolExecutor(max_workers=8) as pool:
            together = list(pool.map(work, docs * 3))
        assert together == alone * 3

    def test_the_gil_is_released_while_reading(self, tmp_path):
        big = write_document(tmp_path / "big.wm", ("text " * 200 + "\n\n") * 4000)
        ticks = 0
        done = threading.Event()

        def ticker():
            nonlocal ticks
            while not done.is_set():
                ticks += 1

        t = threading.Thread(target=ticker)
        t.start()
        try:
            before = ticks
            wmfilter.open(big).text()
            during = ticks - before
        finally:
            done.set()
            t.join()
        # A held GIL would leave the ticker a switch interval or two.
        assert during > 1000


class TestPathsAndDocuments:
    def test_paths_of_every_kind_name_the_same_file(self, tmp_path, rich_doc):
        # A name that is not UTF-8, as os.listdir gives it.
        odd = os.fsencode(tmp_path) + b"/caf\xe9 report.wm"
        with open(odd, "wb") as f:
            f.write(rich_doc.read_bytes())
        listed = os.path.join(str(tmp_path), next(n for n in os.listdir(tmp_path) if n.startswith("caf")))
        expected = model(wmfilter.open(rich_doc))
        for source in (odd, listed, Path(listed)):
            with wmfilter.open(source) as d:
                assert model(d) == expected, source
                assert d.name == "caf\udce9 report.wm"
                assert "caf" in d.to_html()
            assert wmfilter.identify(source)
        with pytest.raises(FileNotFoundError) as e:
            wmfilter.open(odd + b".missing")
        assert e.value.filename == os.fsdecode(odd + b".missing")

    def test_bytes_are_a_path_and_from_bytes_reads_them(self, rich_doc):
        data = rich_doc.read_bytes()
        with pytest.raises((FileNotFoundError, ValueError)):
            wmfilter.open(data)
        assert model(wmfilter.from_bytes(data)) == model(wmfilter.open(rich_doc))
        with pytest.raises(TypeError, match="not int"):
            wmfilter.from_bytes(42)

    def test_force_reads_what_the_identification_refuses(self, rich_doc):
        # Text before the format record: the filter finds it, the
        # structure does not.
        data = b"\x00\x08junk\x00\x00" * 20 + rich_doc.read_bytes()
        with pytest.raises(wmfilter.NotWordMarcError, match=r"^not a WordMARC document \("):
            wmfilter.from_bytes(data)
        with pytest.raises(wmfilter.NotWordMarcError):
            wmfilter.render_document(memoryview(data), "text")
        assert wmfilter.from_bytes(data, force=True).text()
        assert wmfilter.render_document(memoryview(data), "text", force=True)[0]

    def test_a_document_iterates_shows_itself_and_refuses_use_after_close(self, rich_doc):
        doc = wmfilter.open(rich_doc)
        assert [p.text for p in doc] == [p.text for p in doc.paragraphs()]
        assert repr(doc) == f"<wmfilter.Document {str(rich_doc)!r}>" and not doc.closed
        doc.close()
        assert repr(doc).endswith(" closed>") and doc.closed
        for use in (lambda d: d.text(), lambda d: list(d), lambda d: d.chunks(), lambda d: d.truncated,
                    lambda d: d.write_text(io.StringIO())):
            with pytest.raises(ValueError, match="the document is closed"):
                use(doc)

    def test_dir_shows_the_api(self):
        shown = set(dir(wmfilter))
        assert {"open", "from_bytes", "Document", "identify", "render_document"} <= shown
        assert not {"os", "io", "IO", "codecs", "Union", "annotations", "document_error"} & shown
        assert all(not n.startswith("_") or n == "__version__" for n in shown)
