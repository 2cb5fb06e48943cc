#!/usr/bin/env python3
"""The guides' path check can fail: in a scratch tree, each line of a guide
below gives exactly the faults beside it, and the lines that name what is
there (or no path of the tree at all) give none.

    doc_paths_check_test.py"""
import pathlib
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import doc_paths_check  # noqa: E402

TREE = {
    ".gitignore": "/out/\n/web/dist/\n__pycache__/\n/build*/\n",
    "host/session/loader.cpp": "",
    "scripts/test": "",
    "web/index.html": "",
    "docs/design.md": "# The shape\n## The run-time modules\n```\n# not a heading\n```\n## server/ by job\n",
}

# (a line of docs/guide.md, the faults it must give, without "docs/guide.md:N: ").
CASES = [
    ("`host/session/loader.cpp` loads it", []),
    ("`host/session/` and `host/` are rooms", []),
    ("`host/session/loader.h` declares it", ["names host/session/loader.h, which is not in the tree"]),
    ("`host/render/render_pdf.cpp`, `scripts/test`",
     ["names host/render/render_pdf.cpp, which is not in the tree"]),
    ("`bash scripts/tests --all` runs it", ["names scripts/tests, which is not in the tree"]),
    ("see [design.md](design.md)", []),
    ("see [the modules](design.md#the-run-time-modules)", []),
    ("see [the server](design.md#server-by-job)", []),
    ("see [internals.md](internals.md)", ["links to internals.md, which does not exist"]),
    ("see [the stages](design.md#the-stages)",
     ["links to design.md#the-stages, but design.md has no such heading"]),
    ("see [a heading in code](design.md#not-a-heading)",
     ["links to design.md#not-a-heading, but design.md has no such heading"]),
    ("see [the code](../host/session/loader.cpp) and [it](https://example.org/x)", []),
    ("see [the loader](../host/session/loader.h)", ["links to ../host/session/loader.h, which does not exist"]),
    # Placeholders, patterns, build output and installed paths are no paths of the tree.
    ("`host/<room>/`, `host/*/`, `$WMF_OUT/build64`, `web/{a,b}`, `host/...`", []),
    ("`out/build64/wmview`, `web/dist/index.html`, `web/__pycache__/x`", []),
    ("`lib/wmfilter/libwmview-pdf.so`, `share/doc/wmfilter/`, `application/x-wordmarc`", []),
    ("host/session/loader.h outside code is prose", []),
]
# A command in a fenced block is checked word by word.
FENCED = ("```sh\nbash scripts/test\nbash scripts/package-deb -j 4\n```\n",
          ["names scripts/package-deb, which is not in the tree"])


def main():
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        top = pathlib.Path(scratch)
        for name, text in TREE.items():
            (top / name).parent.mkdir(parents=True, exist_ok=True)
            (top / name).write_text(text)
        guide = top / "docs" / "guide.md"
        for line, expected in CASES + [FENCED]:
            guide.write_text(line + "\n")
            got = [f.split(": ", 1)[1] for f in doc_paths_check.faults_in(top) if f.startswith("docs/guide.md:")]
            if got != expected:
                failures.append(f"{line!r}: expected {expected}, got {got}")
            others = [f for f in doc_paths_check.faults_in(top) if not f.startswith("docs/guide.md:")]
            if others:
                failures.append(f"{line!r}: faults outside the guide: {others}")
    for failure in failures:
        print(failure)
    print(f"doc path check: {len(failures)} cases failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
