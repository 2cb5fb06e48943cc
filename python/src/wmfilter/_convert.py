"""Converting documents into files, as ``wmview convert`` does: one output per
document, named after it, written whole or not at all, never onto an input."""

from __future__ import annotations

import dataclasses
import os
import time
import warnings
from collections import Counter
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
    wmview names its outputs. Only files that share an output are asked."""
    outs = [output_path(f, out_dir, fmt) for f in files]
    shared = {o for o, n in Counter(outs).items() if n > 1}
    taken: dict[str, str] = {}
    plan = []
    for f, out in zip(files, outs):
        if out not in shared:
            plan.append((out, ""))
            continue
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
    return _convert(file, output, fmt, library, refused, inputs, strict, force, None)[0]


def _convert(file: str, output: str, fmt: str, library: str | None, refused: str,
             inputs: Iterable[str] | _core.Inputs, strict: bool, force: bool,
             placement: _core.Placement | None) -> tuple[Result, bool]:
    """convert_file's work; with a `placement`, an output written waits there
    to be put in place. Also answers whether one was left waiting."""
    start = time.perf_counter()
    if refused:
        return Result(file, None, False, refused, False, time.perf_counter() - start), False
    waiting = False
    try:
        lib = load_library(library)
        core, filename, _ = _core_source(file)
        if not force:
            _refuse_unless_wordmarc(core, filename)
        error, outputs, truncated = _core.convert_to(
            lib, core, fmt, os.fsencode(os.path.basename(file)), os.fsencode(output),
            inputs if isinstance(inputs, _core.Inputs) else input_set(inputs), strict, placement)
        waiting = placement is not None and not error
        _raise_pending(core.take_error(), filename)
    except NotWordMarcError as e:
        return Result(file, None, False, e.reason, False, time.perf_counter() - start, skipped=True), waiting
    except (WmfilterError, OSError) as e:
        return Result(file, None, False, error_reason(e), False, time.perf_counter() - start), waiting
    if error:
        reason = f"{output}: {error}" if outputs else error
        return Result(file, None, False, reason, truncated, time.perf_counter() - start), waiting
    return Result(file, output, True, "", truncated, time.perf_counter() - start), waiting


def convert_together(items: Sequence[tuple[str, str, str]], fmt: str, library: str | None = None,
                     inputs: Iterable[str] | _core.Inputs = (), strict: bool = False,
                     force: bool = False) -> list[Result]:
    """Converts each (file, output, refused) as convert_file does, in turn,
    then puts the outputs in place together as wmview convert puts a batch:
    one flush to disk for them all rather than two a file. A crash before
    then leaves no output of the batch, and never part of one; a Result is
    ok only once its output has its name. Never raises for one document:
    whatever goes wrong with it is its Result's reason."""
    inputs = inputs if isinstance(inputs, _core.Inputs) else input_set(inputs)
    placement = _core.Placement() if len(items) > 1 else None  # one file is synced alone
    results: list[Result] = []
    waiting: list[int] = []
    for file, output, refused in items:
        start = time.perf_counter()
        try:
            result, left = _convert(file, output, fmt, library, refused, inputs, strict, force, placement)
        except Exception as e:  # noqa: BLE001 - one document's failure, whatever it is, is its own
            result, left = Result(file, None, False, f"{type(e).__name__}: {e}", False,
                                  time.perf_counter() - start), False
        if left:
            waiting.append(len(results))
        results.append(result)
    if placement is None:
        return results
    for i, error in zip(waiting, placement.place()):
        if error:
            r = results[i]
            results[i] = dataclasses.replace(r, output=None, ok=False, reason=f"{r.output}: {error}")
    if error := placement.finish():
        warnings.warn(error, RuntimeWarning, stacklevel=2)
    return results


def _chunks(items: list, jobs: int) -> list[list]:
    """About four chunks a thread or worker, of at most 64 files: one flush
    to disk and one task's cost for many small documents, and work left to
    balance at the end."""
    size = max(1, min(64, -(-len(items) // (4 * max(1, jobs)))))
    return [items[i:i + size] for i in range(0, len(items), size)]


def convert_files(files: Sequence[str], out_dir: str, fmt: str, jobs: int = 1,
                  library: str | None = None, progress=None, strict: bool = False,
                  force: bool = False) -> list[Result]:
    """Converts documents on `jobs` threads (reads release the GIL), in
    chunks whose outputs are put in place together (convert_together)."""
    from concurrent.futures import ThreadPoolExecutor

    load_library(library)  # one clear error before any document
    os.makedirs(out_dir, exist_ok=True)
    plan = planned_outputs(files, out_dir, fmt, None if force else not_wordmarc)
    inputs = input_set(files)
    items = [(f, out, refused) for f, (out, refused) in zip(files, plan)]
    with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        futures = [pool.submit(convert_together, chunk, fmt, library, inputs, strict, force)
                   for chunk in _chunks(items, jobs)]
        results = []
        for fut in futures:
            for r in fut.result():
                results.append(r)
                if progress is not None:
                    progress(r)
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
