#!/usr/bin/env python3
"""Checks wmview's PDF against its text output, through poppler's tools:

    check_pdf.py WMVIEW DOC.wm... [--grid DOC.wm...]

For every document: the PDF's text (pdftotext) has the same words in the
same order as `wmview -f text` (with the text output's markings of raised
and lowered runs read as the plain characters the PDF raises or lowers, and
the set-off bar, which the PDF draws as a rule, left out); every font is
embedded; the title is the file's name; every word lies on the page. With
--grid, the documents after it also have every word on the column grid
within half a column (pdftotext -bbox)."""
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SGR = re.compile(r"\x1b\[[0-9;]*m")
BAR = "\u2502"


def run(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, timeout=120).stdout


def text_lines(wmview, doc):
    # The coloured form writes a raised or lowered run as its own characters
    # with a style, which is what the PDF draws.
    raw = run(wmview, "--no-pager", "--color", "always", "-f", "text", doc).decode()
    return [SGR.sub("", line).replace(BAR, " ") for line in raw.split("\n")]


def words(lines):
    return [w for line in lines for w in line.split()]


def check(wmview, doc, grid, work):
    faults = []
    pdf = os.path.join(work, os.path.basename(doc) + ".pdf")
    run(wmview, "--no-pager", "-f", "pdf", "-o", pdf, doc)
    lines = text_lines(wmview, doc)
    got = run("pdftotext", "-raw", "-enc", "UTF-8", pdf, "-").decode().replace("\f", "\n")
    # pdftotext may part a raised or lowered character from its word: the
    # characters between the spaces are compared, in order.
    want, have = "".join(words(lines)), "".join(got.split())
    if want != have:
        at = next((i for i, (a, b) in enumerate(zip(want, have)) if a != b), min(len(want), len(have)))
        faults.append(f"{doc}: the PDF's text differs from the text output at character {at}: "
                      f"{want[at:at + 30]!r} against {have[at:at + 30]!r}")

    fonts = run("pdffonts", pdf).decode().splitlines()[2:]
    for f in fonts:
        cols = f.split()
        if len(cols) >= 5 and cols[-5] != "yes":
            faults.append(f"{doc}: font {cols[0]} is not embedded")
    info = run("pdfinfo", pdf).decode()
    title = re.search(r"^Title:\s*(.*)$", info, re.M)
    if not title or title.group(1).strip() != os.path.basename(doc):
        faults.append(f"{doc}: the title is {title.group(1) if title else None!r}, not the file's name")

    bbox = ET.fromstring(re.sub(r"<!DOCTYPE[^>]*>", "", run("pdftotext", "-bbox", pdf, "-").decode()))
    ns = {"x": "http://www.w3.org/1999/xhtml"}
    placed = {}  # (page, top) -> [(x, word)]
    for n, page in enumerate(bbox.iter("{http://www.w3.org/1999/xhtml}page")):
        width = float(page.get("width"))
        for w in page.iterfind(".//x:word", ns):
            if float(w.get("xMax")) > width + 0.5 or float(w.get("xMin")) < -0.5:
                faults.append(f"{doc}: the word {w.text!r} runs off the page")
            placed.setdefault((n, round(float(w.get("yMax")))), []).append((float(w.get("xMin")), w.text))
    if grid:
        # Line by line, the columns each word of the text output starts at.
        want_lines = [[(m.start(), m.group()) for m in re.finditer(r"\S+", line)] for line in lines]
        want_lines = [l for l in want_lines if l]
        have_lines = [sorted(placed[k]) for k in sorted(placed)]
        cell = 7.2  # 12 pt type
        if len(want_lines) != len(have_lines):
            faults.append(f"{doc}: {len(have_lines)} lines in the PDF, {len(want_lines)} in the text")
        for want_line, have_line in zip(want_lines, have_lines):
            if [w for _, w in want_line] != [w for _, w in have_line]:
                faults.append(f"{doc}: a line's words differ: {want_line} against {have_line}")
                break
            for (col, word), (x, _) in zip(want_line, have_line):
                if abs(x - col * cell) > cell / 2:
                    faults.append(f"{doc}: {word!r} stands at {x:.1f} pt, not at column {col} ({col * cell:.1f} pt)")
    return faults


def main():
    args = sys.argv[1:]
    wmview, docs, grid = args[0], [], set()
    on_grid = False
    for a in args[1:]:
        if a == "--grid":
            on_grid = True
            continue
        docs.append(a)
        if on_grid:
            grid.add(a)
    faults = []
    with tempfile.TemporaryDirectory() as work:
        for doc in docs:
            faults += check(wmview, doc, doc in grid, work)
    for f in faults:
        print(f)
    print(f"pdf: {len(docs)} documents, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
