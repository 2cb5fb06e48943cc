"""python3 -m wmfilter FILE            prints the document as text
python3 -m wmfilter -f html FILE    in another of wmview's formats
python3 -m wmfilter convert -f FMT -d DIR [-j N] FILE...
                                    converts documents, as wmview convert"""

from __future__ import annotations

import argparse
import os
import sys

from . import FilterLoadError, WmfilterError, _core, error_reason, render_document
from ._convert import convert_files, summary_line


def _formats() -> list[str]:
    return list(_core.formats())


def _view(argv: list[str]) -> int:
    p = argparse.ArgumentParser(
        prog="python3 -m wmfilter", description="Show a WordMARC document.",
        epilog="commands: python3 -m wmfilter convert -f FMT -d DIR FILE... converts documents into a "
               "folder, as wmview convert (python3 -m wmfilter convert --help)")
    p.add_argument("file", metavar="FILE")
    p.add_argument("-f", "--format", default="text", type=str.lower, choices=_formats())
    p.add_argument("--filter", metavar="PATH", help="libwmfilter.so to load")
    p.add_argument("--force", action="store_true", help="read a file that is not a WordMARC document anyway")
    a = p.parse_args(argv)
    try:
        out, truncated = render_document(os.fsencode(a.file), a.format, library=a.filter, force=a.force)
    except (WmfilterError, OSError) as e:
        shown = str(e) if isinstance(e, FilterLoadError) else f"{a.file}: {error_reason(e)}"
        print(f"wmfilter: {shown}", file=sys.stderr)
        return 1
    sys.stdout.buffer.write(out)
    sys.stdout.flush()
    if truncated:
        print(f"wmfilter: {a.file}: {_core.ENDS_INSIDE_RECORD}", file=sys.stderr)
    return 0


def _convert(argv: list[str]) -> int:
    p = argparse.ArgumentParser(prog="python3 -m wmfilter convert",
                                description="Convert documents into a folder, as wmview convert.")
    p.add_argument("-f", "--format", default="text", type=str.lower, choices=_formats())
    p.add_argument("-d", "--dir", required=True, help="output folder (made if missing)")
    p.add_argument("-j", "--jobs", type=int, default=1, help="documents at once (0: one per processor)")
    p.add_argument("--filter", metavar="PATH", help="libwmfilter.so to load")
    p.add_argument("--force", action="store_true", help="convert files that are not WordMARC documents anyway")
    p.add_argument("--strict", action="store_true",
                   help="a document that ends inside a record fails (nothing is written for it)")
    p.add_argument("--keep-extension", action="store_true",
                   help="name each output after its input's whole name (same.wm: same.wm.txt)")
    p.add_argument("files", nargs="+", metavar="FILE")
    a = p.parse_args(argv)
    jobs = a.jobs if a.jobs > 0 else (os.cpu_count() or 1)

    def report(r):
        if not r.ok:
            print(f"wmfilter: {r.file}: {r.reason}", file=sys.stderr)
        elif r.truncated:
            print(f"wmfilter: {r.file}: {_core.ENDS_INSIDE_RECORD}", file=sys.stderr)

    try:
        results = convert_files(a.files, a.dir, a.format, jobs, a.filter, report, a.strict, a.force,
                                a.keep_extension)
    except (WmfilterError, OSError) as e:
        print(f"wmfilter: {e}", file=sys.stderr)
        return 1
    # As wmview: a named file that is not WordMARC is refused, counted as
    # skipped rather than among the documents, and fails the run.
    skipped = sum(r.skipped for r in results)
    failed = sum(not r.ok and not r.skipped for r in results)
    cut = sum(r.truncated for r in results)
    print(f"wmfilter: {summary_line(len(results) - skipped, failed, cut, skipped)}", file=sys.stderr)
    return 1 if failed or skipped else 0


def main(argv: list[str] | None = None) -> int:
    argv = sys.argv[1:] if argv is None else argv
    if argv[:1] == ["convert"]:
        return _convert(argv[1:])
    return _view(argv)


if __name__ == "__main__":
    sys.exit(main())
