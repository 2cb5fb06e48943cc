"""The exceptions of wmfilter: each names the document and the reason."""

from __future__ import annotations

import errno
import os


class WmfilterError(Exception):
    """Base of the errors this package raises about a document or the filter."""

    filename: str | None
    reason: str

    def __init__(self, filename: str | None, reason: str) -> None:
        self.filename = filename
        self.reason = reason
        super().__init__(f"{filename}: {reason}" if filename else reason)

    def __str__(self) -> str:
        return f"{self.filename}: {self.reason}" if self.filename else self.reason


class FilterLoadError(WmfilterError, OSError):
    """libwmfilter.so was not found, or is not a library this package can use."""


class NotWordMarcError(WmfilterError, ValueError):
    """The document is not a WordMARC document."""


class DocumentReadError(WmfilterError, OSError):
    """The document could not be read to its end (a failed read or seek)."""


# The host's reasons for a document it could not open, as Python's own
# OSError subclasses.
_OPEN_FAILURES = {
    "not found": (FileNotFoundError, errno.ENOENT),
    "not readable (permission denied)": (PermissionError, errno.EACCES),
    "not readable (a directory)": (IsADirectoryError, errno.EISDIR),
}


def document_error(filename: str | None, reason: str) -> Exception:
    """The exception for a reason the host gave about `filename`."""
    if reason.startswith("not a WordMARC document"):
        return NotWordMarcError(filename, reason)
    known = _OPEN_FAILURES.get(reason)
    if known is not None:
        cls, code = known
        return cls(code, os.strerror(code), filename)
    return DocumentReadError(filename, reason)


def error_reason(e: BaseException) -> str:
    """The reason of an error about a document, without the document's name:
    a WmfilterError's reason, an OSError's strerror."""
    if isinstance(e, WmfilterError):
        return e.reason
    if isinstance(e, OSError) and e.strerror:
        return e.strerror
    return str(e)
