#!/usr/bin/env python3
"""Checks that every character of wmview's PDF keeps its cell and its
identity, the ones the face cannot draw alone among them:

    check_cells.py WMVIEW WMWRITE WORK

A line of characters that take different ways to the page (a control byte,
which the face lacks and pango draws as a box of its code; a required space
and a required hyphen, whose glyphs the face shares with other characters;
byte 0xad) is written with wmwrite and drawn; through pdftotext -bbox each
word after them stands at its column within half a column, and the words
are the text output's characters."""
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "checks"))
import fault_report  # noqa: E402

CELL = 7.2  # 12 pt type
LEFT = 18.0  # column 0, a quarter inch in: the line starts at the paper's edge
MARKUP = "A{byte 1}B x{byte 7}y a{byte 6}b c{byte 173}d end\n"
# The words pdftotext finds, at their columns: the control byte's box (its
# code, 2401, in two rows) stands in column 1.
WORDS = [("A", 0), ("B", 2), ("x", 4), ("y", 6), ("a\u2011b", 8), ("c\u00add", 12), ("end", 16)]


def run(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, timeout=120).stdout


def main():
    wmview, wmwrite, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    markup, doc, pdf = (os.path.join(work, "cells" + e) for e in (".wmt", ".wm", ".pdf"))
    with open(markup, "w", encoding="utf-8") as f:
        f.write(MARKUP)
    run(wmwrite, markup, "-o", doc)
    run(wmview, "--no-pager", "-f", "pdf", "-o", pdf, doc)
    box = ET.fromstring(re.sub(r"<!DOCTYPE[^>]*>", "", run("pdftotext", "-bbox", pdf, "-").decode()))
    placed = {w.text: float(w.get("xMin")) for w in box.iter("{http://www.w3.org/1999/xhtml}word")}
    faults = []
    for word, column in WORDS:
        want = LEFT + column * CELL
        if word not in placed:
            faults.append(f"no word {word!r} in the PDF (it has {sorted(placed)})")
        elif abs(placed[word] - want) > CELL / 2:
            faults.append(f"{word!r} stands at {placed[word]:.1f} pt, not at column {column} ({want:.1f} pt)")
    return fault_report.report(faults, f"cells: {len(WORDS)} words, {len(faults)} faults")


if __name__ == "__main__":
    sys.exit(main())
