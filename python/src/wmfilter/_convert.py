"""Converting documents into files, as ``wmview convert`` does: one output per
document, named after it, written whole or not at all, never onto an input."""

from __future__ import annotations

import os
import time
from collections.abc import Callable, Iterable, Sequence
from dataclasses import dataclass

from . import _core, _core_source, _raise_pending, _refuse_unless_wordmarc
from ._errors import NotWordMarcError, WmfilterError, error_reason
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
    skipped: bool = False
    """Not a WordMARC document, so not converted (`reason` says why)."""


def output_path(file: str, out_dir: str, fmt: str) -> str:
    """Where ``wmview convert`` puts the conversion of `file`: its name without
    the last extension, then the format's extension, in `out_dir`."""
    stem = os.path.splitext(os.path.basename(file.rstrip("/")))[0]
    return os.path.join(out_dir, f"{stem}.{_core.format_extension(fmt)}")


def planned_outputs(files: Sequence[str], out_dir: str, fmt: str,
                    skipped: Callable[[str], bool] | None = None) -> list[tuple[str, str]]:
    """Each file's output path and, when an earlier file already takes that
    path, the reason it is refused ("" otherwise). A file `skipped` answers
    true for will not be converted, so it takes no path from another, as
    wmview names its outputs."""
    taken: dict[str, str] = {}
    plan = []
    for f in files:
        out = output_path(f, out_dir, fmt)
        if skipped is not None and skipped(f):
            plan.append((out, ""))
            continue
        first = taken.setdefault(out, f)
        plan.append((out, "" if first is f else f"its output {out} is already written for {first}"))
    return plan


def not_wordmarc(file: str) -> bool:
    """True for a local file whose structure is not a WordMARC document's; a
    file that cannot be read answers False, so that its conversion says why."""
    try:
        core, _, _ = _core_source(file)
        verdict, _, error = _core.identify_structure(core)
    except (OSError, ValueError, TypeError):
        return False
    return not error and verdict == "not_wordmarc"


def input_set(files: Iterable[str]) -> _core.Inputs:
    """The files of a conversion, looked up once, for convert_file's `inputs`."""
    return _core.Inputs([os.fsencode(f) for f in files])


def convert_file(file: str, output: str, fmt: str, library: str | None = None,
                 refused: str = "", inputs: Iterable[str] | _core.Inputs = (), strict: bool = False,
                 force: bool = False) -> Result:
    """Converts one local document into `output` through wmview's own output
    rules: never onto one of `inputs` (through any path or link), whole or
    not at all (a temporary beside it, synced and renamed over it), a link
    to a file stays a link, a device or FIFO is written in place. Never
    raises for the document's faults, which the Result carries. `strict`: a
    document that ends inside a record fails, and nothing is written for
    it. A file that is not a WordMARC document is skipped, with the reason,
    unless `force`."""
    start = time.perf_counter()
    if refused:
        return Result(file, None, False, refused, False, time.perf_counter() - start)
    try:
        lib = load_library(library)
        core, filename, _ = _core_source(file)
        if not force:
            _refuse_unless_wordmarc(core, filename)
        error, outputs, truncated = _core.convert_to(
            lib, core, fmt, os.fsencode(os.path.basename(file)), os.fsencode(output),
            inputs if isinstance(inputs, _core.Inputs) else input_set(inputs), strict)
        _raise_pending(core.take_error(), filename)
    except NotWordMarcError as e:
        return Result(file, None, False, e.reason, False, time.perf_counter() - start, skipped=True)
    except (WmfilterError, OSError) as e:
        return Result(file, None, False, error_reason(e), False, time.perf_counter() - start)
    if error:
        reason = f"{output}: {error}" if outputs else error
        return Result(file, None, False, reason, truncated, time.perf_counter() - start)
    return Result(file, output, True, "", truncated, time.perf_counter() - start)


def convert_files(files: Sequence[str], out_dir: str, fmt: str, jobs: int = 1,
                  library: str | None = None, progress=None, strict: bool = False,
                  force: bool = False) -> list[Result]:
    """Converts documents on `jobs` threads (reads release the GIL)."""
    from concurrent.futures import ThreadPoolExecutor

    load_library(library)  # one clear error before any document
    os.makedirs(out_dir, exist_ok=True)
    plan = planned_outputs(files, out_dir, fmt, None if force else not_wordmarc)
    inputs = input_set(files)
    with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        futures = [pool.submit(convert_file, f, out, fmt, library, refused, inputs, strict, force)
                   for f, (out, refused) in zip(files, plan)]
        results = []
        for fut in futures:
            results.append(fut.result())
            if progress is not None:
                progress(results[-1])
        return results


def summary_line(total: int, failed: int, cut: int, skipped: int = 0) -> str:
    """The summary wmview convert prints, without its program name: `total`
    and `failed` count the documents (not the files skipped), `cut` those
    that end inside a record (failed or not), `skipped` the files that are
    not WordMARC documents."""
    line = f"converted {total - failed} of {total} documents"
    if failed:
        line += f", {failed} failed"
    if cut:
        line += f", {cut} {'ends' if cut == 1 else 'end'} inside a record"
    if skipped:
        line += f"; {skipped} {'file' if skipped == 1 else 'files'} not WordMARC, skipped"
    return line
