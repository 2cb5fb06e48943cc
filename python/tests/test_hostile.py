"""Caller's file objects that misbehave in every way a file object can: each
ends in a Python exception that says what the object did, or in the right
document; none reaches the library's memory or unwinds through it (the
hostile stage runs this file with the package under AddressSanitizer)."""

from __future__ import annotations

import io
import os
import socket
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import pytest
import wmfilter
from conftest import records, write_document

PARAGRAPHS = 3000


@pytest.fixture(scope="module")
def long_doc(tmp_path_factory):
    """A document of 3000 paragraphs, long enough for many reads."""
    body = "\n\n".join(f"Paragraph {i}: " + "word " * (i % 23) for i in range(PARAGRAPHS))
    return write_document(tmp_path_factory.mktemp("hostile") / "long.wm", body + "\n")


@pytest.fixture(scope="module")
def expected(long_doc):
    with wmfilter.open(long_doc) as d:
        return [p.text for p in d.paragraphs()], d.text()


class Base:
    """Positions over bytes, as a file object keeps them."""

    def __init__(self, data: bytes) -> None:
        self.data = data
        self.pos = 0

    def seek(self, offset, whence=0):
        self.pos = {0: 0, 1: self.pos, 2: len(self.data)}[whence] + offset
        return self.pos

    def tell(self):
        return self.pos


class Over(Base):
    """A well-behaved file object over bytes, with readinto."""

    def readinto(self, b):
        n = max(0, min(len(b), len(self.data) - self.pos))
        b[:n] = self.data[self.pos:self.pos + n]
        self.pos += n
        return n


class ReadOnly(Base):
    """One with read() and no readinto."""

    def read(self, n):
        got = self.data[self.pos:self.pos + n]
        self.pos += len(got)
        return got


def answering(base, method: str, value):
    """`base` whose `method` answers `value` (after doing its work)."""

    class Answering(base):
        pass

    real = getattr(base, method)

    def fake(self, *args):
        real(self, *args)
        return value

    setattr(Answering, method, fake)
    return Answering


def raising(base, method: str, exc: BaseException, when=lambda args: True):
    class Raising(base):
        pass

    real = getattr(base, method)

    def fake(self, *args):
        if when(args):
            raise exc
        return real(self, *args)

    setattr(Raising, method, fake)
    return Raising


class KeepsViews(Over):
    """Keeps every buffer it is given, and the bytearray behind it, and a view
    of the view, and writes into all of them on each later call."""

    def __init__(self, data):
        super().__init__(data)
        self.kept = []

    def readinto(self, b):
        for old in self.kept:
            try:
                old[:] = b"\xff" * len(old)
            except (ValueError, TypeError, BufferError):
                pass  # a released view
        n = super().readinto(b)
        self.kept.append(b)
        self.kept.append(memoryview(b.obj) if hasattr(b, "obj") else b)
        self.kept.append(memoryview(b))
        return n


class LiesInSeek(Over):
    """Stands past the start, and says it moved when it does not."""

    def __init__(self, data):
        super().__init__(data)
        self.pos = 100

    def seek(self, offset, whence=0):
        return offset


class LargerMemoryview(ReadOnly):
    def read(self, n):
        super().read(n)
        return memoryview(bytes(n + 100))


# (name, file object class, the exception it ends in or None for the right
# document, what the message must say)
CASES = [
    ("well behaved", Over, None, ""),
    ("read() only", ReadOnly, None, ""),
    ("keeps the view and writes into it later", KeepsViews, None, ""),
    ("readinto returns more than asked", answering(Over, "readinto", (1 << 16) + 1), ValueError, "returned 65537"),
    ("readinto returns str", answering(Over, "readinto", "12"), TypeError, "returned '12', not a count"),
    ("readinto returns a float", answering(Over, "readinto", 3.5), TypeError, "returned 3.5"),
    ("readinto returns a negative size", answering(Over, "readinto", -1), ValueError, "returned -1"),
    ("readinto returns a huge size", answering(Over, "readinto", 2 ** 70), ValueError, "returned 1180591620717411303424"),
    ("readinto returns None", answering(Over, "readinto", None), wmfilter.DocumentReadError, "no data ready"),
    ("read returns str", answering(ReadOnly, "read", "abc"), TypeError, "returned 'abc', not bytes"),
    ("read returns more than asked", answering(ReadOnly, "read", bytes(70000)), ValueError, "returned 70000 bytes"),
    ("read returns a larger memoryview", LargerMemoryview, ValueError, "bytes"),
    ("tell returns a negative position", answering(Over, "tell", -5), wmfilter.DocumentReadError, "left the file at -5"),
    ("tell returns a huge position", answering(Over, "tell", 2 ** 70), ValueError, "tell() returned 1180591620717411303424"),
    ("tell returns str", answering(Over, "tell", "12"), TypeError, "tell() returned '12'"),
    ("tell returns a float", answering(Over, "tell", 3.5), TypeError, "tell() returned 3.5"),
    ("seek returns another position", answering(Over, "seek", 7), wmfilter.DocumentReadError, "returned 7"),
    ("seek returns a huge position", answering(Over, "seek", 2 ** 70), ValueError, "returned 1180591620717411303424"),
    ("seek returns str", answering(Over, "seek", "12"), TypeError, "returned '12'"),
    ("seek returns a float", answering(Over, "seek", 3.5), TypeError, "returned 3.5"),
    ("lies in seek", LiesInSeek, wmfilter.DocumentReadError, "left the file at"),
    ("readinto raises", raising(Over, "readinto", ConnectionResetError("gone")), ConnectionResetError, "gone"),
    ("read raises", raising(ReadOnly, "read", ConnectionResetError("gone")), ConnectionResetError, "gone"),
    ("seek raises", raising(Over, "seek", io.UnsupportedOperation("seek")), io.UnsupportedOperation, "seek"),
    ("tell raises", raising(Over, "tell", OSError(5, "tell failed")), OSError, "tell failed"),
    ("only a seek to the end raises", raising(Over, "seek", OSError("no end"), lambda a: a[1:] == (2,)), None, ""),
    ("raises KeyboardInterrupt", raising(Over, "readinto", KeyboardInterrupt()), KeyboardInterrupt, ""),
]


@pytest.mark.parametrize("name, cls, exc, message", CASES, ids=[c[0] for c in CASES])
def test_hostile_file_objects(long_doc, expected, name, cls, exc, message):
    data = long_doc.read_bytes()
    paragraphs, text = expected
    if exc is None:
        with wmfilter.open(cls(data)) as d:
            assert [p.text for p in d.paragraphs()] == paragraphs
            assert d.text() == text
        return
    with pytest.raises(exc) as e:
        with wmfilter.open(cls(data)) as d:
            list(d.paragraphs())
    assert message in str(e.value)
    # The other ways in say the same.
    for call in (wmfilter.identify, lambda source: wmfilter.render_document(source, "text")):
        with pytest.raises(exc):
            call(cls(data))


def test_the_reason_names_the_file(tmp_path, long_doc):
    path = tmp_path / "named.wm"
    path.write_bytes(long_doc.read_bytes())

    class Named(answering(Over, "readinto", "x")):
        name = str(path)

    with pytest.raises(TypeError, match=f"^{path}: the file object's readinto"):
        wmfilter.open(Named(path.read_bytes()))


def test_a_file_object_that_blocks_ends_at_the_callers_timeout(long_doc):
    here, there = socket.socketpair()
    here.settimeout(0.5)

    class Blocking(Over):
        def readinto(self, b):
            return here.recv_into(b)  # nobody writes

    try:
        with pytest.raises(TimeoutError):
            wmfilter.open(Blocking(long_doc.read_bytes()))
    finally:
        here.close()
        there.close()


class Endless(Over):
    """A stream that never ends: the document, then its records after the
    first over and over; it can tell no size."""

    def __init__(self, data):
        super().__init__(data)
        self.body = b"".join(records(data)[1:])

    def readinto(self, b):
        n, head = len(b), len(self.data)
        if self.pos < head:
            chunk = self.data[self.pos:]
        else:
            chunk = self.body[(self.pos - head) % len(self.body):]
        chunk += self.body * (n // len(self.body) + 1)
        b[:n] = chunk[:n]
        self.pos += n
        return n

    def seek(self, offset, whence=0):
        if whence != 0:
            raise io.UnsupportedOperation("an endless stream has no end")
        self.pos = offset
        return offset


def test_an_endless_file_object_is_read_lazily(long_doc, expected):
    # Forced: the identification would follow its records to the 4 GiB end.
    with wmfilter.open(Endless(long_doc.read_bytes()), force=True) as d:
        first = []
        for p in d.paragraphs():
            first.append(p.text)
            if len(first) == 2 * PARAGRAPHS:
                break
    assert first[:100] == expected[0][:100] and len(first) == 2 * PARAGRAPHS


def test_an_endless_file_object_stops_with_the_4_gib_error(long_doc):
    written = 0

    class Counting:
        def write(self, b):
            nonlocal written
            written += len(b)

    with pytest.raises(wmfilter.DocumentReadError, match="larger than 4 GiB"):
        wmfilter.open(Endless(long_doc.read_bytes()), force=True).write_text(Counting())
    assert written > 3 << 30, "the text streamed out as it was read"


def test_sources_of_4_gib_are_refused_at_once(tmp_path, long_doc):
    big = tmp_path / "big.wm"
    big.write_bytes(long_doc.read_bytes())
    os.truncate(big, (4 << 30) + 8192)
    for source in (big, str(big), open(big, "rb")):
        with pytest.raises(wmfilter.DocumentReadError, match="larger than 4 GiB"):
            wmfilter.open(source)


class TestShared:
    """One file object read by several readers at once."""

    def test_a_reading_inside_an_iteration(self, long_doc, expected):
        paragraphs, text = expected
        d = wmfilter.open(io.BytesIO(long_doc.read_bytes()))
        got = []
        for p in d.paragraphs():
            got.append(p.text)
            if len(got) % 500 == 1:
                assert d.text() == text
        assert got == paragraphs

    def test_two_interleaved_iterators(self, long_doc, expected):
        paragraphs, _ = expected
        f = io.BytesIO(long_doc.read_bytes())
        a, b = wmfilter.open(f).paragraphs(), wmfilter.open(f).paragraphs()
        got_a, got_b = [], []
        for pa, pb in zip(a, b):
            got_a.append(pa.text)
            got_b.append(pb.text)
            f.seek(17)  # and the caller's own use of the file between reads
        assert got_a == paragraphs and got_b == paragraphs

    def test_four_threads_on_one_document(self, long_doc, expected):
        paragraphs, text = expected
        d = wmfilter.open(io.BytesIO(long_doc.read_bytes()))

        def work(i):
            return d.text() == text if i % 2 else [p.text for p in d.paragraphs()] == paragraphs

        with ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(work, range(40)))
        assert results == [True] * 40

    def test_two_documents_on_threads_over_one_file(self, long_doc, expected):
        _, text = expected
        f = io.BytesIO(long_doc.read_bytes())
        docs = [wmfilter.open(f), wmfilter.open(f)]
        stop = threading.Event()
        wrong = []

        def reader(d):
            while not stop.is_set():
                if d.text() != text:
                    wrong.append(1)

        threads = [threading.Thread(target=reader, args=(d,)) for d in docs]
        for t in threads:
            t.start()
        try:
            for _ in range(10):
                assert docs[0].text() == text
        finally:
            stop.set()
            for t in threads:
                t.join()
        assert not wrong


class Counted(Base):
    """A file object that gives at most `most` bytes a read (None: what is
    asked), counting every call made of it and the bytes it delivers."""

    def __init__(self, data, most):
        super().__init__(data)
        self.most = most
        self.calls = self.delivered = 0

    def seek(self, offset, whence=0):
        self.calls += 1
        return super().seek(offset, whence)

    def tell(self):
        self.calls += 1
        return super().tell()

    def take(self, n):
        self.calls += 1
        got = self.data[self.pos:self.pos + min(n, self.most or n)]
        self.pos += len(got)
        self.delivered += len(got)
        return got


class CountedRead(Counted):
    def read(self, n):
        return self.take(n)


class CountedReadinto(Counted):
    def readinto(self, b):
        got = self.take(len(b))
        b[:len(got)] = got
        return len(got)


class TestSmallReads:
    """A file object that gives little at a time costs about two of its
    calls (a tell() and a read) for each byte it delivers, whatever the size
    of its reads, and one read of the document (the rendering, and the walk
    of its records that looks for a cut) fetches each byte once."""

    SHAPES = [(CountedRead, 1), (CountedReadinto, 1), (CountedRead, 7), (CountedReadinto, 4096),
              (CountedReadinto, None)]

    @pytest.mark.parametrize("cls, most", SHAPES, ids=[f"{c.__name__}-{m}" for c, m in SHAPES])
    def test_about_two_calls_a_byte(self, long_doc, expected, cls, most):
        data = long_doc.read_bytes()
        f = cls(data, most)
        out, _ = wmfilter.render_document(f, "text", force=True)
        assert out.decode("utf-8", "surrogateescape") == expected[1]
        assert f.calls <= 2.1 * f.delivered
        assert f.calls <= 2.1 * len(data) + 64
        g = cls(data, most)
        with wmfilter.open(g, force=True) as d:
            g.calls = g.delivered = 0
            assert [p.text for p in d.paragraphs()] == expected[0]
        assert g.calls <= 2.1 * g.delivered
        assert g.calls <= 2.1 * len(data) + 64


class TestClose:
    """close() ends the document's live paragraphs() iterators: their next
    step raises ValueError, on any thread, and a close in the middle of a
    read on another thread waits for that read rather than pull the
    document from under it."""

    def test_a_live_iterator_stops(self, long_doc):
        for source in (long_doc, io.BytesIO(long_doc.read_bytes())):
            d = wmfilter.open(source)
            loops = [d.paragraphs(), iter(d)]
            for loop in loops:
                next(loop)
            d.close()
            for loop in loops:
                with pytest.raises(ValueError, match="closed"):
                    next(loop)

    def test_a_close_on_another_thread_stops_the_loop(self, long_doc):
        d = wmfilter.open(long_doc)
        first, closed = threading.Event(), threading.Event()

        def close():
            first.wait(30)
            d.close()
            closed.set()

        closer = threading.Thread(target=close)
        closer.start()
        seen = 0
        with pytest.raises(ValueError, match="closed"):
            for _ in d.paragraphs():
                seen += 1
                if seen == 1:
                    first.set()
                    assert closed.wait(30)
        closer.join()
        assert seen == 1

    def test_a_close_at_any_moment_of_a_read_ends_it_safely(self, long_doc):
        # Over a file object, the read takes the GIL back for each block, so
        # the close lands in the middle of reads as well as between them.
        data = long_doc.read_bytes()
        for moment in range(20):
            d = wmfilter.open(io.BytesIO(data))
            outcome = []

            def loop():
                n = 0
                try:
                    for _ in d.paragraphs():
                        n += 1
                    outcome.append(("whole", n))
                except ValueError:
                    outcome.append(("stopped", n))

            reader = threading.Thread(target=loop)
            reader.start()
            time.sleep(moment * 0.002)
            d.close()
            reader.join(60)
            assert not reader.is_alive()
            kind, n = outcome[0]
            assert n == PARAGRAPHS if kind == "whole" else n <= PARAGRAPHS


class TestStreaming:
    """write() streams every format into a caller's file, binary or text."""

    @pytest.mark.parametrize("fmt", ["text", "html", "md", "json"])
    def test_write_gives_what_the_rendering_gives(self, long_doc, fmt):
        with wmfilter.open(long_doc) as d:
            whole = d.render(fmt)
            binary = io.BytesIO()
            d.write(binary, fmt)
            assert binary.getvalue().decode("utf-8", "surrogateescape") == whole
            text = io.StringIO()
            d.write(text, fmt)
            assert text.getvalue() == whole

    def test_write_text_to_a_raw_file_that_takes_a_little_at_a_time(self, long_doc, expected):
        class Trickle(io.RawIOBase):
            def __init__(self):
                self.got = bytearray()

            def writable(self):
                return True

            def write(self, b):
                take = bytes(b[:1000])
                self.got += take
                return len(take)

        out = Trickle()
        wmfilter.open(long_doc).write_text(out)
        assert out.got.decode("utf-8", "surrogateescape") == expected[1]

    @pytest.mark.parametrize("answer, exc", [
        (ConnectionResetError("disk gone"), ConnectionResetError),
        ("ten", ValueError),
        (-1, ValueError),
    ])
    def test_a_failing_writer_raises(self, long_doc, answer, exc):
        class Bad:
            def write(self, b):
                if isinstance(answer, BaseException):
                    raise answer
                return answer

        with pytest.raises(exc):
            wmfilter.open(long_doc).write_text(Bad())
