"""Read WordMARC word-processor documents from Python.

    import wmfilter

    with wmfilter.open("letter.wm") as doc:
        for paragraph in doc.paragraphs():
            print(paragraph.index, paragraph.text)
        html = doc.to_html()

A document is a path, ``bytes``/``memoryview`` (any contiguous buffer), or a
binary file object with ``read``/``seek``/``tell``. The filter library
(libwmfilter.so) is loaded at run time: the path given as ``library=``, else
``$WMFILTER_LIBRARY``, else the installed library. The renderers are wmview's
own, so ``text()``, ``to_html()``, ``to_markdown()`` and ``to_json()`` give
what ``wmview -f text|html|md|json`` gives. Reads release the GIL: threads
read documents in parallel.
"""

from __future__ import annotations

import os
from collections.abc import Iterator
from typing import IO, Literal, Union

from . import _core
from ._errors import (DocumentReadError, FilterLoadError, NotWordMarcError, WmfilterError,
                      document_error, error_reason)
from ._library import load_library
from ._model import Chunk, Item, Layout, ModelBuilder, Paragraph, Run, Special, TabStop

__all__ = [
    "Chunk", "Document", "DocumentReadError", "FilterLoadError", "Item", "Layout", "NotWordMarcError",
    "Paragraph", "Run", "Source", "Special", "TabStop", "WmfilterError", "error_reason", "identify",
    "load_library", "open", "render_document",
]
__version__ = "1.0.0"

Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, IO[bytes]]
LibraryArg = Union[str, "os.PathLike[str]", _core.Library, None]

def _library(library: LibraryArg) -> _core.Library:
    return library if isinstance(library, _core.Library) else load_library(library)


def _core_source(source: Source) -> tuple[_core.Source, str | None, str]:
    """The core's source, the name errors give, and the name HTML and JSON show."""
    if isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        if not isinstance(path, str):
            path = os.fsdecode(path)
        return _core.Source.from_path(path), path, os.path.basename(path)
    if isinstance(source, (bytes, bytearray, memoryview)):
        return _core.Source.from_buffer(source), None, ""
    if all(hasattr(source, a) for a in ("read", "seek", "tell")):
        name = getattr(source, "name", None)
        shown = name if isinstance(name, str) else None
        return _core.Source.from_file(source), shown, os.path.basename(shown) if shown else ""
    try:
        return _core.Source.from_buffer(source), None, ""  # any other buffer
    except TypeError:
        raise TypeError("a document is a path, bytes or a binary file object with read, seek and tell, "
                        f"not {type(source).__name__}") from None


def identify(source: Source, *, library: LibraryArg = None) -> bool:
    """True when `source` is a WordMARC document. Raises OSError when it
    cannot be read, FilterLoadError when the filter cannot be loaded."""
    lib = _library(library)
    core, filename, _ = _core_source(source)
    is_wordmarc, error = _core.identify(lib, core)
    _raise_if(core, filename, error)
    return bool(is_wordmarc)


def _raise_if(core: _core.Source, filename: str | None, error: str) -> None:
    pending = core.take_error()
    if pending is not None:
        raise pending  # the caller's own file object failed: its exception, as it raised it
    if error:
        raise document_error(filename, error)


def _render_source(lib: _core.Library, core: _core.Source, filename: str | None, fmt: str,
                   name: str) -> tuple[bytes, bool]:
    """The rendering, and whether the data ended inside a record."""
    out, error, truncated = _core.render(lib, core, fmt, name)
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
                    name: str | None = None) -> tuple[bytes, bool]:
    """The document rendered in any of wmview's formats, as bytes, and whether
    it is truncated: what a conversion needs, without opening a Document."""
    lib = _library(library)
    core, filename, shown = _core_source(source)
    return _render_source(lib, core, filename, fmt, shown if name is None else name)


class Document:
    """An open WordMARC document; use it as a context manager.

    Every method reads the document anew with its own instance of the
    filter, so they may be called in any order and any number of times.
    """

    def __init__(self, source: Source, *, library: LibraryArg = None, name: str | None = None) -> None:
        self._lib = _library(library)
        self._source, self._filename, shown = _core_source(source)
        self.name: str = shown if name is None else name
        """The name HTML shows as its title and JSON as "name"."""
        self._truncated: bool | None = None
        self._reader: _core.Reader | None = None
        probe = self._open_reader()
        probe.close()

    def __enter__(self) -> Document:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def close(self) -> None:
        """Lets go of the document (a file object given is not closed)."""
        if self._reader is not None:
            self._reader.close()
            self._reader = None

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
        reader = self._open_reader()
        builder = ModelBuilder()
        try:
            while True:
                batch = reader.next()
                self._check(reader)
                if not batch:
                    self._truncated = reader.ends_inside_record
                    break
                for raw in batch:
                    yield builder.paragraph(raw)
        finally:
            reader.close()

    def _render(self, fmt: str) -> str:
        out, self._truncated = _render_source(self._lib, self._source, self._filename, fmt, self.name)
        return out.decode("utf-8", errors="surrogateescape")

    def text(self) -> str:
        """Plain text, laid out as ``wmview -f text`` lays it out."""
        return self._render("text")

    def to_html(self) -> str:
        """HTML, as ``wmview -f html``."""
        return self._render("html")

    def to_markdown(self, flavor: Literal["pandoc", "gfm"] = "pandoc") -> str:
        """Markdown: Pandoc's (``wmview -f md``) or GitHub's (``-f gfm``)."""
        fmt = {"pandoc": "md", "gfm": "gfm"}.get(flavor)
        if fmt is None:
            raise ValueError(f"unknown Markdown flavor {flavor!r} (pandoc or gfm)")
        return self._render(fmt)

    def to_json(self) -> str:
        """The document model as JSON, as ``wmview -f json``."""
        return self._render("json")

    def render(self, fmt: str) -> str:
        """Any of wmview's text formats by its name: text, html, md, gfm, json,
        pandoc, trace, and fodt where this build has OpenDocument output (odt, a zip
        file, comes as bytes from wmfilter.render_document)."""
        if fmt not in _core.formats():
            raise ValueError(f"unknown format {fmt!r} (one of {', '.join(_core.formats())})")
        if fmt == "odt":
            raise ValueError("odt is a zip file, not text: wmfilter.render_document(source, 'odt') gives its bytes")
        return self._render(fmt)

    def chunks(self) -> list[Chunk]:
        """The chunks of a chunked read (one per paragraph end), each with its
        restart point."""
        raw, error = _core.list_chunks(self._lib, self._source)
        _raise_if(self._source, self._filename, error)
        return [Chunk(*c) for c in raw]

    def read_chunk(self, point: bytes | Chunk, index: int | None = None) -> list[Paragraph]:
        """The paragraphs of one chunk, read from its restart point alone, as a
        viewer reads the page it jumps to. `index` numbers the first paragraph
        (a Chunk gives its own)."""
        if isinstance(point, Chunk):
            index = point.index if index is None else index
            point = point.point
        if self._reader is None:
            self._reader = self._open_reader()
        raw = self._reader.chunk_at(bytes(point), index or 0)
        self._check(self._reader)
        builder = ModelBuilder()
        return [builder.paragraph(p) for p in raw]

    @property
    def truncated(self) -> bool:
        """True when the data ends inside a record, as a document cut short
        does. Known once a reading reached the end (a rendering, the last of
        paragraphs()); otherwise the first look reads the document through."""
        if self._truncated is None:
            self._truncated = _truncated(self._lib, self._source, self._filename)
        return self._truncated


def open(source: Source, *, library: LibraryArg = None, name: str | None = None) -> Document:  # noqa: A001
    """Opens a WordMARC document: a path, bytes/memoryview, or a binary file
    object with read, seek and tell. Raises NotWordMarcError when it is not
    one, OSError (FileNotFoundError, ...) when it cannot be read,
    FilterLoadError when libwmfilter.so cannot be loaded."""
    return Document(source, library=library, name=name)
