"""Converting collections of documents on a Dask cluster.

    from wmfilter.dask import convert
    summary = convert(paths, "out/", "html")                  # dask.bag, local
    summary = convert(paths, "out/", "html", client=client)   # distributed

One task per document (documents are independent: nothing is shared
between tasks). Paths may be local or fsspec URLs (``s3://``, ``file://``,
...), and so may the output folder. Each worker loads libwmfilter.so as
the package always does: ``library=``, else ``$WMFILTER_LIBRARY`` on the
worker, else the library installed there.
"""

from __future__ import annotations

import os
import posixpath
import time
from collections.abc import Callable, Iterable, Sequence
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any

from .. import render_document
from .._convert import Result, convert_file, planned_outputs, summary_line
from .._errors import WmfilterError, error_reason

if TYPE_CHECKING:
    import pandas

__all__ = ["Summary", "convert", "convert_one", "expand_paths"]

COLUMNS = ["file", "output", "ok", "reason", "truncated", "seconds"]


@dataclass
class Summary:
    """The outcome of a conversion: one row per document."""

    results: "pandas.DataFrame"
    """Columns: file, output, ok, reason, truncated, seconds."""

    @property
    def converted(self) -> int:
        return int(self.results["ok"].sum())

    @property
    def failed(self) -> int:
        return int((~self.results["ok"]).sum())

    @property
    def failures(self) -> "pandas.DataFrame":
        """The documents that failed, with their reasons."""
        return self.results[~self.results["ok"]].reset_index(drop=True)

    @property
    def truncated(self) -> "pandas.DataFrame":
        """The documents converted that end inside a record."""
        return self.results[self.results["ok"] & self.results["truncated"]].reset_index(drop=True)

    def __str__(self) -> str:
        return summary_line(len(self.results), self.failed, int(self.results["truncated"].sum()))


def _is_url(path: str) -> bool:
    return "://" in path and not path.startswith("file://")


def _local(path: str) -> str:
    return path[len("file://"):] if path.startswith("file://") else path


def convert_one(path: str, output: str, fmt: str, library: str | None = None,
                refused: str = "") -> Result:
    """The task: converts one document (local path or fsspec URL) into
    `output`. Never raises for the document's own faults."""
    if not _is_url(path) and not _is_url(output):
        return convert_file(_local(path), _local(output), fmt, library, refused, [_local(path)])
    import fsspec

    start = time.perf_counter()
    if refused:
        return Result(path, None, False, refused, False, time.perf_counter() - start)
    try:
        with fsspec.open(path, "rb") as f:
            data = f.read()
        name = posixpath.basename(path.rstrip("/"))
        # A memoryview is document bytes (bytes would be a path).
        out, truncated = render_document(memoryview(data), fmt, library=library, name=name)
        # Remote stores make an object visible only once it is whole.
        with fsspec.open(output, "wb") as f:
            f.write(out)
    except (WmfilterError, OSError) as e:
        return Result(path, None, False, error_reason(e), False, time.perf_counter() - start)
    return Result(path, output, True, "", truncated, time.perf_counter() - start)


def expand_paths(inputs: Iterable[str]) -> list[str]:
    """Files from files, folders (their files, in name order) and globs, local or URLs."""
    import fsspec

    out: list[str] = []
    for item in inputs:
        if not _is_url(item):
            local = _local(item)
            if os.path.isdir(local):
                out.extend(os.path.join(local, n) for n in sorted(os.listdir(local))
                           if os.path.isfile(os.path.join(local, n)))
            else:
                out.append(local)
            continue
        fs, _, paths = fsspec.core.get_fs_token_paths(item)
        protocol = item.split("://", 1)[0]
        for p in paths:
            if fs.isdir(p):
                out.extend(f"{protocol}://{q}" for q in sorted(fs.find(p, maxdepth=1)))
            else:
                out.append(f"{protocol}://{p}")
    return out


def _join(out_dir: str, name: str) -> str:
    return out_dir.rstrip("/") + "/" + name if _is_url(out_dir) else os.path.join(_local(out_dir), name)


def convert(paths: Sequence[str], out_dir: str, fmt: str = "text", client: Any = None, *,
            library: str | None = None, scheduler: str | None = None,
            progress: Callable[[Result], None] | None = None) -> Summary:
    """Converts every document of `paths` into `out_dir` in format `fmt`
    (text, html, md, json, ...), one task each.

    With a ``distributed.Client`` the tasks go to its cluster through
    ``client.map``; without one they run as a ``dask.bag`` on `scheduler`
    ("processes" by default, or "threads", "sync"). `progress` is called
    with each Result as it arrives. Outputs are named as ``wmview convert``
    names them; a second input with the same name fails rather than
    overwriting the first.
    """
    import pandas

    paths = list(paths)
    plan = planned_outputs(paths, "", fmt)
    outputs = [(_join(out_dir, os.path.basename(out)), refused) for out, refused in plan]
    # An output never replaces an input (a folder converted into itself).
    local_inputs = {os.path.realpath(_local(p)) for p in paths if not _is_url(p)}
    outputs = [(o, r or (f"its output {o} is one of the inputs" if not _is_url(o) and
                         os.path.realpath(_local(o)) in local_inputs else ""))
               for o, r in outputs]
    if not _is_url(out_dir):
        os.makedirs(_local(out_dir), exist_ok=True)

    results: list[Result] = []
    if client is not None:
        from distributed import as_completed

        futures = client.map(convert_one, paths, [o for o, _ in outputs], [fmt] * len(paths),
                             [library] * len(paths), [r for _, r in outputs], pure=False)
        order = {f.key: i for i, f in enumerate(futures)}
        got: list[Result | None] = [None] * len(paths)
        # Results come in batches as they finish, not one round trip each.
        for fut, r in as_completed(futures, with_results=True):
            got[order[fut.key]] = r
            if progress is not None:
                progress(r)
        results = [r for r in got if r is not None]
    else:
        import dask.bag as db

        items = [(p, o, r) for p, (o, r) in zip(paths, outputs)]
        bag = db.from_sequence(items, npartitions=max(1, min(len(items), 4 * (os.cpu_count() or 1))))
        results = bag.map(lambda t: convert_one(t[0], t[1], fmt, library, t[2])).compute(
            scheduler=scheduler or "processes")
        if progress is not None:
            for r in results:
                progress(r)
    frame = pandas.DataFrame([[getattr(r, c) for c in COLUMNS] for r in results], columns=COLUMNS)
    return Summary(frame)
