"""Read WordMARC word-processor documents from Python.

    import wmfilter

    with wmfilter.open("letter.wm") as doc:
        for paragraph in doc.paragraphs():
            print(paragraph.index, paragraph.text)
        html = doc.to_html()

A document is a path (``str``, ``bytes`` or ``os.PathLike``, names that
are not UTF-8 included, as ``os.listdir`` gives them) or a binary file
object with ``read`` or ``readinto``, ``seek`` and ``tell``; document bytes
in memory open with ``wmfilter.from_bytes``. A file that is not a WordMARC
document is refused with the reason (``force=True`` reads it through the
filter anyway). The filter library (libwmfilter.so) is loaded at run time:
the path given as ``library=``, else ``$WMFILTER_LIBRARY``, else the
installed library. The renderers are wmview's own, so ``text()``,
``to_html()``, ``to_markdown()`` and ``to_json()`` give what ``wmview -f
text|html|md|json`` gives, and ``write(file, fmt)`` streams any of them.
Reads release the GIL: threads read documents in parallel.
"""

from __future__ import annotations

import codecs
import io
import os
import threading
from collections.abc import Iterator
from typing import IO, Literal, Union

from . import _core
from ._errors import (DocumentReadError, FilterLoadError, NotWordMarcError, WmfilterError,
                      document_error, error_reason)
from ._library import load_library
from ._model import Chunk, Item, Layout, ModelBuilder, Paragraph, Run, Special, TabStop

__all__ = [
    "Chunk", "Document", "DocumentReadError", "FilterLoadError", "Item", "Layout", "NotWordMarcError",
    "Paragraph", "Run", "Source", "Special", "TabStop", "WmfilterError", "error_reason", "from_bytes",
    "identify", "load_library", "open", "render_document",
]
__version__ = "1.0.0"

Source = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]", IO[bytes]]
Data = Union[bytes, bytearray, memoryview]
LibraryArg = Union[str, "os.PathLike[str]", _core.Library, None]


def __dir__() -> list[str]:
    return sorted(__all__ + ["__version__"])


def _library(library: LibraryArg) -> _core.Library:
    return library if isinstance(library, _core.Library) else load_library(library)


def _core_source(source: Source) -> tuple[_core.Source, str | None, str]:
    """The core's source, the name errors give, and the name HTML and JSON show."""
    if isinstance(source, (str, bytes, os.PathLike)):
        raw = os.fsencode(source)  # the name as the system has it, whatever its encoding
        path = os.fsdecode(raw)
        return _core.Source.from_path(raw), path, os.path.basename(path)
    if (hasattr(source, "read") or hasattr(source, "readinto")) and all(
            hasattr(source, a) for a in ("seek", "tell")):
        name = getattr(source, "name", None)
        shown = os.fsdecode(name) if isinstance(name, (str, bytes)) else None
        return _core.Source.from_file(source), shown, os.path.basename(shown) if shown else ""
    try:
        # Any other buffer (bytearray, memoryview, ...) is document bytes.
        return _core.Source.from_buffer(source), None, ""
    except TypeError:
        raise TypeError("a document is a path or a binary file object with read, seek and tell "
                        f"(document bytes: wmfilter.from_bytes), not {type(source).__name__}") from None


def _data_source(data: Data) -> tuple[_core.Source, str | None, str]:
    try:
        return _core.Source.from_buffer(data), None, ""
    except TypeError:
        raise TypeError(f"document bytes are bytes or a buffer, not {type(data).__name__}") from None


def _refuse_unless_wordmarc(core: _core.Source, filename: str | None) -> None:
    """Raises NotWordMarcError, with the reason wmview gives, for a file
    whose structure is not a WordMARC document's (a damaged one is read)."""
    verdict, line, error, _ = _core.identify_structure(core)
    _raise_if(core, filename, error)
    if verdict == "not_wordmarc":
        raise NotWordMarcError(filename, line)


def identify(source: Source, *, library: LibraryArg = None) -> bool:
    """True when `source` is a WordMARC document (damaged ones included), as
    its structure shows. Raises OSError when it cannot be read. (`library`
    is not needed, and accepted as before.)"""
    core, filename, _ = _core_source(source)
    verdict, _, error, _ = _core.identify_structure(core)
    _raise_if(core, filename, error)
    return verdict != "not_wordmarc"


def _raise_if(core: _core.Source, filename: str | None, error: str) -> None:
    _raise_pending(core.take_error(), filename)
    if error:
        raise document_error(filename, error)


def _raise_pending(pending: object, filename: str | None) -> None:
    """Raises what a caller's file object did wrong, if anything: the
    exception it raised, as it raised it, or what it answered that a file
    does not (TypeError for the wrong type, ValueError for an impossible
    value, DocumentReadError for a file that is not where it says)."""
    if pending is None:
        return
    if isinstance(pending, BaseException):
        raise pending
    kind, message = pending
    if kind == "type":
        raise TypeError(f"{filename}: {message}" if filename else message)
    if kind == "value":
        raise ValueError(f"{filename}: {message}" if filename else message)
    raise DocumentReadError(filename, message)


def _render_source(lib: _core.Library, core: _core.Source, filename: str | None, fmt: str,
                   name: str) -> tuple[bytes, bool]:
    """The rendering, and whether the data ended inside a record."""
    out, error, truncated = _core.render(lib, core, fmt, os.fsencode(name))
    _raise_if(core, filename, error)
    return out, truncated


def _truncated(lib: _core.Library, core: _core.Source, filename: str | None) -> bool:
    reader = _core.Reader(lib, core)
    try:
        _raise_if(core, filename, reader.open(0))
        truncated = reader.read_through()
        _raise_if(core, filename, reader.read_failure())
        return truncated
    finally:
        reader.close()


def render_document(source: Source, fmt: str, *, library: LibraryArg = None,
                    name: str | None = None, force: bool = False) -> tuple[bytes, bool]:
    """The document rendered in any of wmview's formats, as bytes, and whether
    it is truncated: what a conversion needs, without opening a Document.
    Holds the whole rendering in memory (Document.write streams it). A file
    that is not a WordMARC document raises NotWordMarcError unless `force`."""
    lib = _library(library)
    core, filename, shown = _core_source(source)
    if not force:
        _refuse_unless_wordmarc(core, filename)
    return _render_source(lib, core, filename, fmt, shown if name is None else name)


def _markdown_format(flavor: str) -> str:
    fmt = {"pandoc": "md", "gfm": "gfm"}.get(flavor)
    if fmt is None:
        raise ValueError(f"unknown Markdown flavor {flavor!r} (pandoc or gfm)")
    return fmt


# Formats whose output is bytes that are not text.
_BINARY_FORMATS = ("odt", "pdf", "png")


def _check_format(fmt: str) -> None:
    if fmt not in _core.formats():
        raise ValueError(f"unknown format {fmt!r} (one of {', '.join(_core.formats())})")


class Document:
    """An open WordMARC document; use it as a context manager. Iterating it
    gives its paragraphs.

    Every method reads the document anew with its own instance of the
    filter, so they may be called in any order and any number of times;
    none may be called after close().
    """

    def __init__(self, source: Source, *, library: LibraryArg = None, name: str | None = None,
                 force: bool = False) -> None:
        self._setup(_core_source(source), library, name, force)

    def _setup(self, core: tuple[_core.Source, str | None, str], library: LibraryArg,
               name: str | None, force: bool) -> None:
        self._closed = True
        self._lib = _library(library)
        self._source, self._filename, shown = core
        self.name: str = shown if name is None else name
        """The name HTML shows as its title and JSON as "name"."""
        self._truncated: bool | None = None
        self._reader: _core.Reader | None = None
        # The readers of live paragraphs() iterators, for close() to end.
        self._readers: set[_core.Reader] = set()
        self._readers_lock = threading.Lock()
        if not force:
            _refuse_unless_wordmarc(self._source, self._filename)
        probe = self._open_reader()
        probe.close()
        self._closed = False

    def __enter__(self) -> Document:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __iter__(self) -> Iterator[Paragraph]:
        return self.paragraphs()

    def __repr__(self) -> str:
        shown = self._filename or self.name or "<bytes>"
        return f"<wmfilter.Document {shown!r}{' closed' if self._closed else ''}>"

    @property
    def closed(self) -> bool:
        return self._closed

    def close(self) -> None:
        """Lets go of the document (a file object given is not closed); any
        later use raises ValueError, the next step of a paragraphs()
        iterator too, on this thread or any other."""
        self._closed = True
        with self._readers_lock:
            readers = list(self._readers)
            self._readers.clear()
        if self._reader is not None:
            readers.append(self._reader)
            self._reader = None
        for reader in readers:
            reader.close()  # waits for a read in progress on another thread

    def _live(self) -> None:
        if self._closed:
            raise ValueError(f"{self!r}: the document is closed")

    def _through(self, call, *args):
        """`call(*args)` on one of the document's readers, which close() may
        have ended meanwhile: its ValueError then names the document."""
        try:
            return call(*args)
        except ValueError:
            self._live()
            raise

    def _open_reader(self, first_index: int = 0) -> _core.Reader:
        reader = _core.Reader(self._lib, self._source)
        error = reader.open(first_index)
        _raise_if(self._source, self._filename, error)
        return reader

    def _check(self, reader: _core.Reader) -> None:
        _raise_if(self._source, self._filename, reader.read_failure())

    def paragraphs(self) -> Iterator[Paragraph]:
        """The paragraphs in order, read chunk by chunk: memory holds a few
        paragraphs at a time whatever the document's size."""
        self._live()
        reader = self._open_reader()
        with self._readers_lock:
            self._readers.add(reader)
        builder = ModelBuilder()
        try:
            # A close() between the check and the read is seen by the read.
            self._live()
            while True:
                batch = self._through(reader.next)
                self._check(reader)
                if not batch:
                    self._truncated = reader.ends_inside_record
                    break
                for raw in batch:
                    self._live()
                    yield builder.paragraph(raw)
        finally:
            with self._readers_lock:
                self._readers.discard(reader)
            reader.close()

    def _render(self, fmt: str) -> str:
        self._live()
        out, self._truncated = _render_source(self._lib, self._source, self._filename, fmt, self.name)
        return out.decode("utf-8", errors="surrogateescape")

    def text(self) -> str:
        """Plain text, laid out as ``wmview -f text`` lays it out. Holds the
        whole text in memory, twice at its peak: for a large document,
        write_text(file) streams it."""
        return self._render("text")

    def to_html(self) -> str:
        """HTML, as ``wmview -f html``; held whole, as text() holds it
        (write_html(file) streams it)."""
        return self._render("html")

    def to_markdown(self, flavor: Literal["pandoc", "gfm"] = "pandoc") -> str:
        """Markdown: Pandoc's (``wmview -f md``) or GitHub's (``-f gfm``);
        held whole (write_markdown(file) streams it)."""
        return self._render(_markdown_format(flavor))

    def to_json(self) -> str:
        """The document model as JSON, as ``wmview -f json``; held whole
        (write_json(file) streams it)."""
        return self._render("json")

    def render(self, fmt: str) -> str:
        """Any of wmview's text formats by its name: text, html, md, gfm, json,
        pandoc, trace, and fodt where this build has OpenDocument output (odt, a zip
        file, and pdf come as bytes from wmfilter.render_document, or through
        write()). Held whole: write(file, fmt) streams it."""
        _check_format(fmt)
        if fmt in _BINARY_FORMATS:
            raise ValueError(f"{fmt} is a binary file, not text: wmfilter.render_document(source, '{fmt}') gives its bytes")
        return self._render(fmt)

    def write(self, file: IO[bytes] | IO[str], fmt: str = "text") -> None:
        """Writes the document in any of wmview's formats to `file` as it is
        rendered: memory holds a MiB of output and about a paragraph of the
        document, whatever their size. A binary file gets the bytes wmview
        writes; a text file (io.TextIOBase) gets them as str, decoded as
        text() decodes them. After a failure, what was written stays in
        `file`."""
        self._live()
        _check_format(fmt)
        write = file.write
        decoder = None
        if isinstance(file, io.TextIOBase):
            if fmt in _BINARY_FORMATS:
                raise ValueError(f"{fmt} is a binary file: write it to a binary file")
            decoder = codecs.getincrementaldecoder("utf-8")("surrogateescape")

            def write(data: bytes) -> None:
                file.write(decoder.decode(data))
        error, truncated, pending = _core.render_to(self._lib, self._source, fmt, os.fsencode(self.name), write)
        _raise_pending(pending, self._filename)
        _raise_if(self._source, self._filename, error)
        if decoder is not None:
            file.write(decoder.decode(b"", final=True))
        self._truncated = truncated

    def write_text(self, file: IO[bytes] | IO[str]) -> None:
        """text(), streamed into `file` as write() streams."""
        self.write(file, "text")

    def write_html(self, file: IO[bytes] | IO[str]) -> None:
        """to_html(), streamed into `file` as write() streams."""
        self.write(file, "html")

    def write_markdown(self, file: IO[bytes] | IO[str], flavor: Literal["pandoc", "gfm"] = "pandoc") -> None:
        """to_markdown(), streamed into `file` as write() streams."""
        self.write(file, _markdown_format(flavor))

    def write_json(self, file: IO[bytes] | IO[str]) -> None:
        """to_json(), streamed into `file` as write() streams."""
        self.write(file, "json")

    def chunks(self) -> list[Chunk]:
        """The chunks of a chunked read (one per paragraph end), each with its
        restart point; the list holds about 250 bytes per paragraph."""
        self._live()
        raw, error = _core.list_chunks(self._lib, self._source)
        _raise_if(self._source, self._filename, error)
        return [Chunk(*c) for c in raw]

    def read_chunk(self, point: bytes | Chunk, index: int | None = None) -> list[Paragraph]:
        """The paragraphs of one chunk, read from its restart point alone, as a
        viewer reads the page it jumps to. `index` numbers the first paragraph
        (a Chunk gives its own)."""
        self._live()
        if isinstance(point, Chunk):
            index = point.index if index is None else index
            point = point.point
        reader = self._reader
        if reader is None:
            reader = self._reader = self._open_reader()
        raw = self._through(reader.chunk_at, bytes(point), index or 0)
        self._check(reader)
        builder = ModelBuilder()
        return [builder.paragraph(p) for p in raw]

    @property
    def truncated(self) -> bool:
        """True when the data ends inside a record, as a document cut short
        does. Known once a reading reached the end (a rendering, the last of
        paragraphs()); otherwise the first look reads the document through."""
        self._live()
        if self._truncated is None:
            self._truncated = _truncated(self._lib, self._source, self._filename)
        return self._truncated


def open(source: Source, *, library: LibraryArg = None, name: str | None = None,  # noqa: A001
         force: bool = False) -> Document:
    """Opens a WordMARC document: a path (str, bytes or os.PathLike) or a
    binary file object with read or readinto, seek and tell. Raises
    NotWordMarcError with the reason when its structure is not a WordMARC
    document's (unless `force`: then the filter reads it anyway), OSError
    (FileNotFoundError, ...) when it cannot be read, FilterLoadError when
    libwmfilter.so cannot be loaded."""
    return Document(source, library=library, name=name, force=force)


def from_bytes(data: Data, *, library: LibraryArg = None, name: str | None = None,
               force: bool = False) -> Document:
    """Opens a WordMARC document held in memory (bytes or any contiguous
    buffer, which must not change while the Document is in use), as open()
    opens a file."""
    doc = Document.__new__(Document)
    doc._setup(_data_source(data), library, name, force)
    return doc
