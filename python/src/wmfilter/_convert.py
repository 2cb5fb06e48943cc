"""Converting documents into files, as ``wmview convert`` does: one output per
document, named after it, written whole or not at all, never onto an input."""

from __future__ import annotations

import os
import tempfile
import time
from collections.abc import Iterable, Sequence
from dataclasses import dataclass

from . import _core, render_document
from ._errors import WmfilterError, error_reason
from ._library import load_library


@dataclass(frozen=True)
class Result:
    """What became of one document."""

    file: str
    output: str | None
    """The file written, or None when it failed."""
    ok: bool
    reason: str
    """Why it failed; "" when it did not."""
    truncated: bool
    """The document ended inside a record (cut short?)."""
    seconds: float


def output_path(file: str, out_dir: str, fmt: str) -> str:
    """Where ``wmview convert`` puts the conversion of `file`: its name without
    the last extension, then the format's extension, in `out_dir`."""
    stem = os.path.splitext(os.path.basename(file.rstrip("/")))[0]
    return os.path.join(out_dir, f"{stem}.{_core.format_extension(fmt)}")


def planned_outputs(files: Sequence[str], out_dir: str, fmt: str) -> list[tuple[str, str]]:
    """Each file's output path and, when an earlier file already takes that
    path, the reason it is refused ("" otherwise)."""
    taken: dict[str, str] = {}
    plan = []
    for f in files:
        out = output_path(f, out_dir, fmt)
        first = taken.setdefault(out, f)
        plan.append((out, "" if first is f else f"its output {out} is already written for {first}"))
    return plan


def write_whole(path: str, data: bytes, inputs: Iterable[str] = ()) -> None:
    """Writes `data` at `path` through a temporary beside it, renamed over
    it at the end; refuses a path that is one of `inputs`."""
    for i in inputs:
        try:
            if os.path.samefile(i, path):
                raise OSError(f"{path} is one of the inputs; it is not overwritten")
        except FileNotFoundError:
            pass
    directory = os.path.dirname(path) or "."
    fd, tmp = tempfile.mkstemp(prefix=".wmf", dir=directory)
    try:
        with os.fdopen(fd, "wb") as out:
            out.write(data)
        os.chmod(tmp, 0o666 & ~_umask())
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except FileNotFoundError:
            pass
        raise


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


def convert_file(file: str, output: str, fmt: str, library: str | None = None,
                 refused: str = "", inputs: Iterable[str] = (), strict: bool = False) -> Result:
    """Converts one local document into `output`; never raises for the
    document's faults, which the Result carries. `strict`: a document that
    ends inside a record fails, and nothing is written for it."""
    start = time.perf_counter()
    if refused:
        return Result(file, None, False, refused, False, time.perf_counter() - start)
    try:
        data, truncated = render_document(file, fmt, library=library, name=os.path.basename(file))
        if truncated and strict:
            return Result(file, None, False, _core.ENDS_INSIDE_RECORD, True, time.perf_counter() - start)
        write_whole(output, data, inputs)
    except (WmfilterError, OSError) as e:
        return Result(file, None, False, error_reason(e), False, time.perf_counter() - start)
    return Result(file, output, True, "", truncated, time.perf_counter() - start)


def convert_files(files: Sequence[str], out_dir: str, fmt: str, jobs: int = 1,
                  library: str | None = None, progress=None, strict: bool = False) -> list[Result]:
    """Converts documents on `jobs` threads (reads release the GIL)."""
    from concurrent.futures import ThreadPoolExecutor

    load_library(library)  # one clear error before any document
    os.makedirs(out_dir, exist_ok=True)
    plan = planned_outputs(files, out_dir, fmt)
    with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        futures = [pool.submit(convert_file, f, out, fmt, library, refused, files, strict)
                   for f, (out, refused) in zip(files, plan)]
        results = []
        for fut in futures:
            results.append(fut.result())
            if progress is not None:
                progress(results[-1])
        return results


def summary_line(total: int, failed: int, cut: int) -> str:
    """The summary wmview convert prints, without its program name: `cut`
    counts the documents that end inside a record (failed or not)."""
    line = f"converted {total - failed} of {total} documents"
    if failed:
        line += f", {failed} failed"
    if cut:
        line += f", {cut} {'ends' if cut == 1 else 'end'} inside a record"
    return line
