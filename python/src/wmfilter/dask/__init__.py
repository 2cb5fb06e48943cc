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
from typing import TYPE_CHECKING, Any, Union

from .. import _core, render_document
from .._convert import Result, _chunks, _failed, convert_file, convert_together, not_wordmarc, planned_outputs
from .._errors import NotWordMarcError, WmfilterError, error_reason

if TYPE_CHECKING:
    import pandas

__all__ = ["Summary", "convert", "convert_batch", "convert_one", "expand_inputs", "expand_paths"]

# wmview convert --report's columns, then what a DataFrame is filtered on.
REPORT_COLUMNS = list(_core.REPORT_COLUMNS)
COLUMNS = REPORT_COLUMNS + ["ok", "truncated", "skipped"]

# A document to convert: a path or URL, or one with its path under the
# folder it was found in (its output's under the output folder).
Input = Union[str, "tuple[str, str]"]


@dataclass
class Summary:
    """The outcome of a conversion: one row per document."""

    results: "pandas.DataFrame"
    """wmview convert --report's columns (input, output, verdict, status,
    reason, damage, bytes_in, bytes_out, seconds), then ok, truncated and
    skipped (not a WordMARC document)."""

    @property
    def converted(self) -> int:
        return int(self.results["ok"].sum())

    @property
    def failed(self) -> int:
        return int((self.results["status"] == "failed").sum())

    @property
    def skipped(self) -> int:
        """Files that are not WordMARC documents, as wmview convert skips them."""
        return int(self.results["skipped"].sum())

    @property
    def failures(self) -> "pandas.DataFrame":
        """The documents that failed, with their reasons (not the files skipped)."""
        return self.results[self.results["status"] == "failed"].reset_index(drop=True)

    @property
    def truncated(self) -> "pandas.DataFrame":
        """The documents converted that end inside a record."""
        return self.results[self.results["ok"] & self.results["truncated"]].reset_index(drop=True)

    def __str__(self) -> str:
        return _core.summary_line(len(self.results) - self.skipped, self.failed,
                                  int(self.results["truncated"].sum()), self.skipped)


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
            return _failed(path, refused, time.perf_counter() - start)
        import fsspec

        with fsspec.open(path, "rb") as f:
            data = f.read()
        verdict, _, _, evidence = _core.identify_structure(_core.Source.from_buffer(data))
        name = posixpath.basename(path.rstrip("/"))
        # A memoryview is document bytes (bytes would be a path).
        out, truncated = render_document(memoryview(data), fmt, library=library, name=name)
        # Remote stores make an object visible only once it is whole.
        fs, where = fsspec.core.url_to_fs(output)
        fs.makedirs(posixpath.dirname(where), exist_ok=True)
        with fs.open(where, "wb") as f:
            f.write(out)
    except NotWordMarcError as e:
        return Result(path, None, False, e.reason, False, time.perf_counter() - start, True, "not_wordmarc",
                      "skipped")
    except (WmfilterError, OSError) as e:
        return _failed(path, error_reason(e), time.perf_counter() - start)
    except Exception as e:  # noqa: BLE001 - one document's failure, whatever it is, is its own
        return _failed(path, f"{type(e).__name__}: {e}", time.perf_counter() - start)
    damage = evidence if verdict == "damaged" else (_core.ENDS_INSIDE_RECORD if truncated else "")
    return Result(path, output, True, "", truncated, time.perf_counter() - start, False, verdict, "converted",
                  damage, len(data), len(out))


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


def expand_inputs(inputs: Iterable[str]) -> list[tuple[str, str]]:
    """Each file of `inputs` (files, folders, globs with ``*``, ``?``,
    ``[...]`` and ``**`` for any depth, local or URLs) with the path its
    output takes under the output folder: a folder's files as ``wmview
    convert -r`` walks it (each folder's names in the order of their bytes,
    links to folders not followed), the tree mirrored; anything else by its
    own name. A glob that matches nothing and a name that does not exist
    are kept, so that the conversion reports them."""
    out: list[tuple[str, str]] = []
    for item in inputs:
        if not _is_url(item):
            local = _local(item)
            matches = sorted(glob.glob(local, recursive=True)) if glob.has_magic(local) else [local]
            for m in matches or [local]:
                out.extend(_walk(m) if os.path.isdir(m) else [(m, os.path.basename(m.rstrip("/")))])
            continue
        import fsspec

        fs, _, paths = fsspec.core.get_fs_token_paths(item)
        protocol = item.split("://", 1)[0]
        for p in paths:
            if fs.isdir(p):
                out.extend((f"{protocol}://{q}", posixpath.relpath(q, p)) for q in sorted(fs.find(p)))
            else:
                out.append((f"{protocol}://{p}", posixpath.basename(p.rstrip("/"))))
    return out


def expand_paths(inputs: Iterable[str]) -> list[str]:
    """The files of expand_inputs, without the paths of their outputs."""
    return [p for p, _ in expand_inputs(inputs)]


def _walk(folder: str, under: str = "") -> list[tuple[str, str]]:
    """The files under `folder` in wmview's order, each with its path under it."""
    try:
        with os.scandir(folder) as it:
            entries = sorted(it, key=lambda e: os.fsencode(e.name))
    except OSError:
        return []
    found = []
    for e in entries:
        relative = posixpath.join(under, e.name) if under else e.name
        if e.is_dir(follow_symlinks=False):
            found.extend(_walk(e.path, relative))
        elif not (e.is_symlink() and e.is_dir()):  # a link to a folder is not followed
            found.append((e.path, relative))
    return found


def _join(out_dir: str, name: str) -> str:
    return out_dir.rstrip("/") + "/" + name if _is_url(out_dir) else os.path.join(_local(out_dir), name)


def _items(paths: Iterable[Input]) -> list[tuple[str, str]]:
    """(path, its output's path under the output folder) for each input: a
    pair as it is, a folder expanded (its tree mirrored), a file by its own
    name."""
    items: list[tuple[str, str]] = []
    for p in paths:
        if isinstance(p, tuple):
            items.append(p)
        elif _is_url(p) or os.path.isdir(_local(p)):
            items.extend(expand_inputs([p]))
        else:
            items.append((p, os.path.basename(_local(p).rstrip("/"))))
    return items


def _plan(paths: Iterable[Input], out_dir: str, fmt: str = "text",
         keep_extension: bool = False) -> list[tuple[str, str, str]]:
    """(path, output, refused) for each document, as convert hands them to
    the workers: outputs named as wmview convert names them (a folder's tree
    mirrored), a second input with the same output refused, and an output
    that is one of the inputs refused."""
    items = _items(paths)
    files = [p for p, _ in items]
    planned = planned_outputs(files, "", fmt, lambda p: not _is_url(p) and not_wordmarc(_local(p)), keep_extension,
                              [r for _, r in items])
    outputs = [(_join(out_dir, out), refused) for out, refused in planned]
    onto = _onto_inputs(files, out_dir, [o for o, _ in outputs])
    return [(p, o, r or (f"{o}: {_core.same_file_refusal(os.fsencode(onto[o]))}" if o in onto else ""))
            for p, (o, r) in zip(files, outputs)]


def convert(paths: Sequence[Input], out_dir: str, fmt: str = "text", client: Any = None, *,
            library: str | None = None, scheduler: str | None = None,
            progress: Callable[[Result], None] | None = None, keep_extension: bool = False) -> Summary:
    """Converts every document of `paths` into `out_dir` in format `fmt`
    (text, html, md, json, ...), in batches of documents, a few per worker.
    A folder in `paths` is converted as ``wmview convert -r`` converts it,
    its tree mirrored under `out_dir` (expand_inputs gives the same pairs).

    With a ``distributed.Client`` the tasks go to its cluster through
    ``client.map``; without one they run as a ``dask.bag`` on `scheduler`
    ("processes" by default, or "threads", "sync"). `progress` is called
    with each Result as it arrives. Outputs are named as ``wmview convert``
    names them; a second input with the same output fails rather than
    overwriting the first.
    """
    items = _plan(paths, out_dir, fmt, keep_extension)
    if not _is_url(out_dir):
        os.makedirs(_local(out_dir), exist_ok=True)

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
                got[i] = [_failed(p, f"the task failed ({type(e).__name__}: {e})", 0.0) for p, _, _ in batches[i]]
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


def _onto_inputs(paths: Sequence[str], out_dir: str, outputs: Sequence[str]) -> dict[str, str]:
    """The outputs that are one of the local inputs (through any path or
    link: a folder converted into itself), each with that input. Only an
    output already there can be one, so the files are looked up only when
    the folder holds some."""
    if _is_url(out_dir):
        return {}
    try:
        if not os.listdir(_local(out_dir)):
            return {}
    except OSError:
        return {}
    found: dict[tuple[int, int], list[str]] = {}
    for o in outputs:
        try:
            st = os.stat(_local(o))
        except OSError:
            continue
        found.setdefault((st.st_dev, st.st_ino), []).append(o)
    if not found:
        return {}
    onto: dict[str, str] = {}
    for p in paths:
        if not _is_url(p):
            try:
                st = os.stat(_local(p))
            except OSError:
                continue
            for o in found.get((st.st_dev, st.st_ino), ()):
                onto.setdefault(o, p)
    return onto


def row(r: Result) -> list:
    """A Result in COLUMNS' order."""
    return [r.file, r.output or "", r.verdict, r.status, r.reason, r.damage, r.bytes_in, r.bytes_out, r.seconds,
            r.ok, r.truncated, r.skipped]


def _frame(results: list[Result]) -> "pandas.DataFrame":
    import pandas

    return pandas.DataFrame([row(r) for r in results], columns=COLUMNS)
