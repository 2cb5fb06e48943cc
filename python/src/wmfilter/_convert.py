"""Converting documents into files, as ``wmview convert`` does: one output per
document, named after it, written whole or not at all, never onto an input."""

from __future__ import annotations

import dataclasses
import os
import time
import warnings
from collections.abc import Callable, Iterable, Sequence
from dataclasses import dataclass

from . import _core
from ._errors import WmfilterError, error_reason
from ._library import load_library


@dataclass(frozen=True)
class Result:
    """What became of one document: a line of ``wmview convert --report``."""

    file: str
    output: str | None
    """The file written, or None when it failed."""
    ok: bool
    reason: str
    """Why it failed or was skipped; "" when it did not."""
    truncated: bool
    """The document ended inside a record (cut short?)."""
    seconds: float
    skipped: bool = False
    """Not a WordMARC document, so not converted (`reason` says why)."""
    verdict: str = ""
    """What the file is, as identify says it: document, damaged, not_wordmarc, or error when it
    cannot be read; "" when it was not looked at."""
    status: str = ""
    """converted, failed or skipped."""
    damage: str = ""
    """What is wrong with a document that was read."""
    bytes_in: int | None = None
    bytes_out: int | None = None


def _result(file: str, record: dict) -> Result:
    """The Result of the host's record of `file`'s conversion."""
    return Result(file, record["output"] or None, record["status"] == "converted", record["reason"],
                  record["ends_inside_record"], record["seconds"] or 0.0, record["no_document"],
                  record["verdict"], record["status"], record["damage"], record["bytes_in"], record["bytes_out"])


def _failed(file: str, reason: str, seconds: float) -> Result:
    return Result(file, None, False, reason, False, seconds, status="failed")


def output_path(file: str, out_dir: str, fmt: str, keep_extension: bool = False) -> str:
    """Where ``wmview convert`` puts the conversion of `file`: its name without
    the last extension (or with it, `keep_extension`), then the format's
    extension, in `out_dir`."""
    name = os.path.basename(os.fsencode(file).rstrip(b"/"))
    (out, _), = _core.plan_outputs([(name, name)], os.fsencode(out_dir), fmt, keep_extension)
    return out


def planned_outputs(files: Sequence[str], out_dir: str, fmt: str,
                    skipped: Callable[[str], bool] | None = None, keep_extension: bool = False,
                    relative: Sequence[str] | None = None) -> list[tuple[str, str]]:
    """Each file's output path and, when an earlier file already takes that
    path, the reason it is refused ("" otherwise), as wmview names its
    outputs. `relative`: each file's path under the folder it was found in,
    mirrored under `out_dir` (default: its own name). A file `skipped`
    answers true for will not be converted, so it takes no path from
    another; only files that share an output are asked."""
    names = relative if relative is not None else [os.path.basename(os.fsencode(f).rstrip(b"/")) for f in files]
    converts = None if skipped is None else (lambda i: not skipped(files[i]))
    return [tuple(p) for p in _core.plan_outputs([(os.fsencode(f), os.fsencode(n)) for f, n in zip(files, names)],
                                                 os.fsencode(out_dir), fmt, keep_extension, converts)]


def not_wordmarc(file: str) -> bool:
    """True for a local file whose structure is not a WordMARC document's; a
    file that cannot be read answers False, so that its conversion says why."""
    try:
        verdict, _, error, _ = _core.identify_structure(_core.Source.from_path(os.fsencode(file)))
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
    return _convert(file, output, fmt, library, refused, inputs, strict, force, None)


def _convert(file: str, output: str, fmt: str, library: str | None, refused: str,
             inputs: Iterable[str] | _core.Inputs, strict: bool, force: bool,
             placement: _core.Placement | None) -> Result:
    """convert_file's work, through the host's conversion job; with a
    `placement`, an output written waits there to be put in place."""
    start = time.perf_counter()
    try:
        lib = load_library(library)
        record = _core.convert_document(
            lib, os.fsencode(file), os.fsencode(output), os.fsencode(refused), fmt,
            inputs if isinstance(inputs, _core.Inputs) else input_set(inputs), strict, force, placement)
    except (WmfilterError, OSError) as e:
        return _failed(file, error_reason(e), time.perf_counter() - start)
    return _result(file, record)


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
            result = _convert(file, output, fmt, library, refused, inputs, strict, force, placement)
        except Exception as e:  # noqa: BLE001 - one document's failure, whatever it is, is its own
            result = _failed(file, f"{type(e).__name__}: {e}", time.perf_counter() - start)
        if placement is not None and result.ok:
            waiting.append(len(results))
        results.append(result)
    if placement is None:
        return results
    for i, reason in zip(waiting, placement.place()):
        if reason:
            results[i] = dataclasses.replace(results[i], output=None, ok=False, status="failed", reason=reason,
                                             bytes_out=None)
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
                  force: bool = False, keep_extension: bool = False) -> list[Result]:
    """Converts documents on `jobs` threads (reads release the GIL), in
    chunks whose outputs are put in place together (convert_together).
    `keep_extension`: same.wm becomes same.wm.txt, not same.txt."""
    from concurrent.futures import ThreadPoolExecutor

    load_library(library)  # one clear error before any document
    os.makedirs(out_dir, exist_ok=True)
    plan = planned_outputs(files, out_dir, fmt, None if force else not_wordmarc, keep_extension)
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
    return _core.summary_line(total, failed, cut, skipped)
