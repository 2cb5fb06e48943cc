"""python3 -m wmfilter.dask --scheduler tcp://HOST:8786 -f html -d OUT IN...

Converts documents on a Dask cluster (or, without --scheduler, on a
LocalCluster of this machine), a folder's tree mirrored under OUT as wmview
convert -r mirrors it; prints the summary and each failure, and exits 1
when any document failed. --report and --failures are wmview convert
--report's own (CSV or JSON Lines, the same columns), written a line per
document as it is done, so they are whole whatever ends the run: a Ctrl-C
or a lost cluster leaves a line for every document, those not done
"interrupted". A progress bar shows on a terminal, each message on a line
of its own above it."""

from __future__ import annotations

import argparse
import contextlib
import os
import sys
from collections import Counter

from .. import _core
from .._convert import input_set
from . import Summary, _frame, convert, expand_inputs


class _Reports:
    """--report and --failures, a line each as results arrive."""

    def __init__(self, report: str | None, failures: str | None, inputs: list[str]) -> None:
        self.report = self.failures = None
        self._opened: list[tuple[str, _core.Report]] = []
        if report or failures:
            known = input_set(inputs)
            for name, path in (("report", report), ("failures", failures)):
                if not path:
                    continue
                r = _core.Report()
                if error := r.open(os.fsencode(path), known):
                    raise OSError(f"{path}: {error}")
                setattr(self, name, r)
                self._opened.append((path, r))

    def write(self, r) -> None:
        fields = (os.fsencode(r.file), os.fsencode(r.output or ""), r.verdict, r.status, os.fsencode(r.reason),
                  os.fsencode(r.damage), r.bytes_in, r.bytes_out, r.seconds)
        if self.report is not None:
            self.report.write(*fields)
        if self.failures is not None and r.status == "failed":
            self.failures.write(*fields)

    def not_done(self, path: str) -> None:
        for r in (self.report, self.failures):
            if r is not None:
                r.write(os.fsencode(path), b"", "", "interrupted", b"not done: the run was interrupted", b"",
                        None, None, None)

    def close(self) -> list[str]:
        return [f"{path}: {e}" for path, r in self._opened if (e := r.close())]


def main(argv: list[str] | None = None) -> int:
    p = argparse.ArgumentParser(prog="python3 -m wmfilter.dask",
                                description="Convert WordMARC documents on a Dask cluster.")
    p.add_argument("--scheduler", metavar="ADDRESS",
                   help="the cluster's scheduler, e.g. tcp://HOST:8786 (default: a LocalCluster here)")
    p.add_argument("--workers", type=int, default=None, help="LocalCluster worker processes")
    p.add_argument("-f", "--format", default="text", type=str.lower, choices=list(_core.formats()))
    p.add_argument("-d", "--dir", required=True, help="output folder or URL")
    p.add_argument("--filter", metavar="PATH", help="libwmfilter.so on the workers")
    p.add_argument("--keep-extension", action="store_true",
                   help="name each output after its input's whole name (same.wm: same.wm.txt)")
    p.add_argument("--failures", metavar="FILE", help="also write the documents that failed (.csv or .jsonl)")
    p.add_argument("--report", metavar="FILE", help="also write a line for every file (.csv or .jsonl)")
    p.add_argument("inputs", nargs="+", metavar="IN", help="files, folders, globs or fsspec URLs")
    a = p.parse_args(argv)
    for name in (a.report, a.failures):
        if name and (e := _core.Report.check_name(name)):
            p.error(e.replace("--report", "--report and --failures each"))

    from distributed import Client, LocalCluster

    items = expand_inputs(a.inputs)
    try:
        reports = _Reports(a.report, a.failures, [path for path, _ in items if "://" not in path])
    except OSError as e:
        print(f"wmfilter: {e}", file=sys.stderr)
        return 1
    bar = _progress_bar(len(items))
    say = (lambda line: bar.write(line, file=sys.stderr)) if bar is not None else (
        lambda line: print(line, file=sys.stderr, flush=True))
    cluster = None
    done: list = []
    summary = None
    unwritten = False
    try:
        with _logging_through(bar):
            if a.scheduler:
                client = Client(a.scheduler)
            else:
                cluster = LocalCluster(n_workers=a.workers, threads_per_worker=1, processes=True)
                client = Client(cluster)
            try:
                def step(r):
                    done.append(r)
                    reports.write(r)
                    if not r.ok:
                        say(f"wmfilter: {r.file}: {r.reason}")
                    elif r.truncated:
                        say(f"wmfilter: {r.file}: {_core.ENDS_INSIDE_RECORD}")
                    if bar is not None:
                        bar.update(1)

                summary = convert(items, a.dir, a.format, client, library=a.filter, progress=step,
                                  keep_extension=a.keep_extension)
            finally:
                client.close()
                if cluster is not None:
                    cluster.close()
    finally:
        if bar is not None:
            bar.close()
        if summary is None:
            # Stopped: every document not done has its line too.
            left = Counter(path for path, _ in items) - Counter(r.file for r in done)
            for path in left.elements():
                reports.not_done(path)
        for e in reports.close():
            print(f"wmfilter: {e}", file=sys.stderr)
            unwritten = True
        print(summary if summary is not None else Summary(_frame(done)))
    return 1 if summary.failed or unwritten else 0


def _progress_bar(total: int):
    """tqdm's bar on a terminal; None elsewhere, where a bar's redraws would
    only share lines with the messages."""
    if not sys.stderr.isatty():
        return None
    from tqdm import tqdm

    return tqdm(total=total, unit="doc", file=sys.stderr)


class _AboveTheBar:
    """A stream for log handlers: each line written above the bar."""

    def __init__(self, bar) -> None:
        self._bar = bar
        self._part = ""

    def write(self, text: str) -> int:
        lines = (self._part + text).split("\n")
        self._part = lines.pop()
        for line in lines:
            self._bar.write(line, file=sys.stderr)
        return len(text)

    def flush(self) -> None:
        pass


@contextlib.contextmanager
def _logging_through(bar):
    """The cluster's log lines and warnings above the bar, never on its line,
    in the cluster's own format and levels."""
    if bar is None:
        yield
        return
    import logging
    import warnings

    stream = _AboveTheBar(bar)
    moved = []
    for logger in [logging.getLogger()] + [l for l in logging.root.manager.loggerDict.values()
                                            if isinstance(l, logging.Logger)]:
        for h in logger.handlers:
            if isinstance(h, logging.StreamHandler) and getattr(h, "stream", None) is sys.stderr:
                moved.append((h, h.setStream(stream)))
    shown = warnings.showwarning
    warnings.showwarning = lambda message, category, filename, lineno, file=None, line=None: stream.write(
        warnings.formatwarning(message, category, filename, lineno, line))
    try:
        yield
    finally:
        warnings.showwarning = shown
        for h, old in moved:
            h.setStream(old)


if __name__ == "__main__":
    sys.exit(main())
