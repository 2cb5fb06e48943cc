"""Converting collections of documents on a Dask cluster.

    from wmfilter.dask import convert
    summary = convert(paths, "out/", "html")                  # dask.bag, local
    summary = convert(paths, "out/", "html", client=client)   # distributed

Documents go to the workers in batches, a few per worker, so that small
documents are not lost in the cost of a task each, nor in a flush to disk
each (a batch's local outputs are put in place together, as wmview convert
places them); one bad file fails only itself, a worker that dies only its
batch. Paths may be local or
fsspec URLs (``s3://``, ``file://``, ...), and so may the output folder. Each worker loads libwmfilter.so as
the package always does: ``library=``, else ``$WMFILTER_LIBRARY`` on the
worker, else the library installed there.
"""

from __future__ import annotations

import glob
import os
import posixpath
import time
from collections.abc import Callable, Iterable, Sequence
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any

from .. import render_document
from .._convert import (Result, _chunks, convert_file, convert_together, not_wordmarc, planned_outputs,
                        summary_line)
from .._errors import NotWordMarcError, WmfilterError, error_reason

if TYPE_CHECKING:
    import pandas

__all__ = ["Summary", "convert", "convert_batch", "convert_one", "expand_paths"]

COLUMNS = ["file", "output", "ok", "reason", "truncated", "seconds", "skipped"]


@dataclass
class Summary:
    """The outcome of a conversion: one row per document."""

    results: "pandas.DataFrame"
    """Columns: file, output, ok, reason, truncated, seconds, skipped."""

    @property
    def converted(self) -> int:
        return int(self.results["ok"].sum())

    @property
    def failed(self) -> int:
        return int((~self.results["ok"] & ~self.results["skipped"]).sum())

    @property
    def skipped(self) -> int:
        """Files that are not WordMARC documents, as wmview convert skips them."""
        return int(self.results["skipped"].sum())

    @property
    def failures(self) -> "pandas.DataFrame":
        """The documents that failed, and the files skipped, with their reasons."""
        return self.results[~self.results["ok"]].reset_index(drop=True)

    @property
    def truncated(self) -> "pandas.DataFrame":
        """The documents converted that end inside a record."""
        return self.results[self.results["ok"] & self.results["truncated"]].reset_index(drop=True)

    def __str__(self) -> str:
        return summary_line(len(self.results) - self.skipped, self.failed, int(self.results["truncated"].sum()),
                            self.skipped)


def _is_url(path: str) -> bool:
    return "://" in path and not path.startswith("file://")


def _local(path: str) -> str:
    return path[len("file://"):] if path.startswith("file://") else path


def convert_one(path: str, output: str, fmt: str, library: str | None = None,
                refused: str = "") -> Result:
    """The work for one document (local path or fsspec URL) into `output`.
    Never raises: whatever goes wrong is the Result's reason."""
    start = time.perf_counter()
    try:
        if not _is_url(path) and not _is_url(output):
            return convert_file(_local(path), _local(output), fmt, library, refused, [_local(path)])
        if refused:
            return Result(path, None, False, refused, False, time.perf_counter() - start)
        import fsspec

        with fsspec.open(path, "rb") as f:
            data = f.read()
        name = posixpath.basename(path.rstrip("/"))
        # A memoryview is document bytes (bytes would be a path).
        out, truncated = render_document(memoryview(data), fmt, library=library, name=name)
        # Remote stores make an object visible only once it is whole.
        with fsspec.open(output, "wb") as f:
            f.write(out)
    except NotWordMarcError as e:
        return Result(path, None, False, e.reason, False, time.perf_counter() - start, skipped=True)
    except (WmfilterError, OSError) as e:
        return Result(path, None, False, error_reason(e), False, time.perf_counter() - start)
    except Exception as e:  # noqa: BLE001 - one document's failure, whatever it is, is its own
        return Result(path, None, False, f"{type(e).__name__}: {e}", False, time.perf_counter() - start)
    return Result(path, output, True, "", truncated, time.perf_counter() - start)


def convert_batch(items: list[tuple[str, str, str]], fmt: str, library: str | None = None) -> list[Result]:
    """The task: converts a batch of (path, output, refused) in turn. Local
    outputs are put in place together at the end, as wmview convert places
    a batch (one flush to disk for the lot), so a worker lost before then
    leaves none of them; those of URLs are written one by one."""
    local = [i for i, (p, o, _) in enumerate(items) if not _is_url(p) and not _is_url(o)]
    results: list[Result | None] = [None] * len(items)
    if local:
        files = [_local(items[i][0]) for i in local]
        done = convert_together([(f, _local(items[i][1]), items[i][2]) for f, i in zip(files, local)],
                                fmt, library, files)
        for i, r in zip(local, done):
            results[i] = r
    for i, (p, o, r) in enumerate(items):
        if results[i] is None:
            results[i] = convert_one(p, o, fmt, library, r)
    return results  # type: ignore[return-value]


def expand_paths(inputs: Iterable[str]) -> list[str]:
    """Files from files, folders (every file under them, in path order) and
    globs (``*``, ``?``, ``[...]``, and ``**`` for any depth), local or URLs.
    A glob that matches nothing and a name that does not exist are kept, so
    that the conversion reports them."""
    out: list[str] = []
    for item in inputs:
        if not _is_url(item):
            local = _local(item)
            matches = sorted(glob.glob(local, recursive=True)) if glob.has_magic(local) else [local]
            for m in matches or [local]:
                out.extend(_walk(m) if os.path.isdir(m) else [m])
            continue
        import fsspec

        fs, _, paths = fsspec.core.get_fs_token_paths(item)
        protocol = item.split("://", 1)[0]
        for p in paths:
            if fs.isdir(p):
                out.extend(f"{protocol}://{q}" for q in sorted(fs.find(p)))
            else:
                out.append(f"{protocol}://{p}")
    return out


def _walk(folder: str) -> list[str]:
    found = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        found.extend(os.path.join(root, f) for f in sorted(files))
    return found


def _join(out_dir: str, name: str) -> str:
    return out_dir.rstrip("/") + "/" + name if _is_url(out_dir) else os.path.join(_local(out_dir), name)


def convert(paths: Sequence[str], out_dir: str, fmt: str = "text", client: Any = None, *,
            library: str | None = None, scheduler: str | None = None,
            progress: Callable[[Result], None] | None = None) -> Summary:
    """Converts every document of `paths` into `out_dir` in format `fmt`
    (text, html, md, json, ...), in batches of documents, a few per worker.

    With a ``distributed.Client`` the tasks go to its cluster through
    ``client.map``; without one they run as a ``dask.bag`` on `scheduler`
    ("processes" by default, or "threads", "sync"). `progress` is called
    with each Result as it arrives. Outputs are named as ``wmview convert``
    names them; a second input with the same name fails rather than
    overwriting the first.
    """
    paths = list(paths)
    plan = planned_outputs(paths, "", fmt, lambda p: not _is_url(p) and not_wordmarc(_local(p)))
    outputs = [(_join(out_dir, os.path.basename(out)), refused) for out, refused in plan]
    onto = _onto_inputs(paths, out_dir, [o for o, _ in outputs])
    outputs = [(o, r or (f"its output {o} is one of the inputs" if o in onto else "")) for o, r in outputs]
    if not _is_url(out_dir):
        os.makedirs(_local(out_dir), exist_ok=True)

    items = [(p, o, r) for p, (o, r) in zip(paths, outputs)]
    results: list[Result] = []
    if client is not None:
        from distributed import as_completed

        workers = max(1, len(client.scheduler_info().get("workers", {})))
        batches = _chunks(items, workers)
        futures = client.map(convert_batch, batches, fmt=fmt, library=library, pure=False)
        order = {f.key: i for i, f in enumerate(futures)}
        got: list[list[Result] | None] = [None] * len(batches)
        # The results come with their futures: a fetch each would be a
        # round trip to the workers, one after the other.
        for fut, value in as_completed(futures, with_results=True, raise_errors=False):
            i = order[fut.key]
            if fut.status == "finished":
                got[i] = value
            else:  # a lost worker fails its batch, not the run
                e = value if isinstance(value, BaseException) else value[1]
                got[i] = [Result(p, None, False, f"the task failed ({type(e).__name__}: {e})", False, 0.0)
                          for p, _, _ in batches[i]]
            if progress is not None:
                for r in got[i]:
                    progress(r)
        results = [r for batch in got if batch is not None for r in batch]
    else:
        import dask.bag as db

        batches = _chunks(items, os.cpu_count() or 1)
        bag = db.from_sequence(batches, npartitions=len(batches) or 1)
        done = bag.map(lambda b: convert_batch(b, fmt, library)).compute(scheduler=scheduler or "processes")
        results = [r for batch in done for r in batch]
        if progress is not None:
            for r in results:
                progress(r)
    return Summary(_frame(results))


def _onto_inputs(paths: Sequence[str], out_dir: str, outputs: Sequence[str]) -> set[str]:
    """The outputs that are one of the local inputs (through any path or
    link: a folder converted into itself). Only an output already there can
    be one, so the files are looked up only when the folder holds some."""
    if _is_url(out_dir):
        return set()
    try:
        there = set(os.listdir(_local(out_dir)))
    except OSError:
        return set()
    found: dict[tuple[int, int], list[str]] = {}
    for o in outputs:
        if os.path.basename(o) in there:
            try:
                st = os.stat(_local(o))
            except OSError:
                continue
            found.setdefault((st.st_dev, st.st_ino), []).append(o)
    if not found:
        return set()
    onto: set[str] = set()
    for p in paths:
        if not _is_url(p):
            try:
                st = os.stat(_local(p))
            except OSError:
                continue
            onto.update(found.get((st.st_dev, st.st_ino), ()))
    return onto


def _frame(results: list[Result]) -> "pandas.DataFrame":
    import pandas

    return pandas.DataFrame([[getattr(r, c) for c in COLUMNS] for r in results], columns=COLUMNS)
