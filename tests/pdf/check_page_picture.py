#!/usr/bin/env python3
"""Checks wmview's pictures of a page against its PDF, through poppler and
librsvg (GdkPixbuf's SVG loader):

    check_page_picture.py WMVIEW WORK DOC.wm...

For each document and for its first and last page: `-f png --page N --size S`
is the PDF's page N as pdftoppm rasterises it at the same size (the same
ink, within a pixel of the same place), and so is `-f svg` as librsvg draws
it; the longer side has S pixels and the SVG says so in pixels. A page past
the last is refused with one line that names the document and writes
nothing."""
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "checks"))
import fault_report  # noqa: E402

SIZES = (160, 400)  # a file manager's thumbnail, and a page one can read


def run(*cmd, check=True):
    return subprocess.run(cmd, check=check, capture_output=True, timeout=120)


def gray(path):
    """The picture as rows of gray levels, on white where it is transparent."""
    p = GdkPixbuf.Pixbuf.new_from_file(path)
    if p.get_has_alpha():
        white = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, p.get_width(), p.get_height())
        white.fill(0xFFFFFFFF)
        p.composite(white, 0, 0, p.get_width(), p.get_height(), 0, 0, 1, 1, GdkPixbuf.InterpType.NEAREST, 255)
        p = white
    w, h, stride, n = p.get_width(), p.get_height(), p.get_rowstride(), p.get_n_channels()
    px = p.get_pixels()
    return [[sum(px[y * stride + x * n:y * stride + x * n + 3]) // 3 for x in range(w)] for y in range(h)]


def ink_profiles(img):
    rows = [sum(255 - v for v in row) for row in img]
    cols = [sum(255 - img[y][x] for y in range(len(img))) for x in range(len(img[0]))]
    return rows, cols


def best_shift(a, b, reach=4):
    """The shift of profile b that best matches profile a."""
    def cost(d):
        return sum(abs(a[i] - b[i - d]) for i in range(reach, len(a) - reach) if 0 <= i - d < len(b))
    return min(range(-reach, reach + 1), key=cost)


def profile_difference(a, b):
    """How far apart the shapes of two ink profiles are: 0 for the same, 2
    for profiles with no ink in common. (Each rasteriser has its own
    weight of ink for a glyph.)"""
    n = min(len(a), len(b))
    ta, tb = max(1, sum(a[:n])), max(1, sum(b[:n]))
    return sum(abs(a[i] / ta - b[i] / tb) for i in range(n))


def smoothed(profile, width):
    return [sum(profile[i:i + width]) for i in range(0, len(profile), width)]


def compare(what, got, want, size, faults):
    """`got` draws what `want` does: the same ink in its bands of rows and
    columns (0 for the same shape, 2 for no ink in common), and at the
    larger size within a pixel of the same place (a line is 6 pixels there,
    a column 3.6). Pixel by pixel two rasterisers' glyph edges differ too
    much to say."""
    g_rows, g_cols = ink_profiles(got)
    w_rows, w_cols = ink_profiles(want)
    if size >= 400:
        dy, dx = best_shift(w_rows, g_rows), best_shift(w_cols, g_cols)
        if abs(dy) > 1 or abs(dx) > 1:
            faults.append(f"{what}: drawn {dx} px across and {dy} px down from where the PDF has it")
    band = max(4, size // 80)
    off = max(profile_difference(smoothed(w_rows, band), smoothed(g_rows, band)),
              profile_difference(smoothed(w_cols, band), smoothed(g_cols, band)))
    # The same page measures 0.3 at most, another page 0.9 or more.
    if off > 0.5:
        faults.append(f"{what}: its bands of rows and columns hold {off / 2:.0%} of the ink otherwise "
                      "than the PDF's page")


def pages(pdf):
    return int(re.search(r"^Pages:\s*(\d+)", run("pdfinfo", pdf).stdout.decode(), re.M).group(1))


def check(wmview, doc, work, faults):
    name = os.path.splitext(os.path.basename(doc))[0]
    pdf = os.path.join(work, name + ".pdf")
    run(wmview, "--no-pager", "-f", "pdf", "-o", pdf, doc)
    last = pages(pdf)
    box = run("pdfinfo", pdf).stdout.decode()
    width, height = map(float, re.search(r"Page size:\s*([\d.]+) x ([\d.]+)", box).groups())
    for page in sorted({1, last}):
        for size in SIZES:
            base = os.path.join(work, f"{name}-{page}-{size}")
            want_w, want_h = (round(width * size / max(width, height)), round(height * size / max(width, height)))
            run(wmview, "--no-pager", "-f", "png", "--page", str(page), "--size", str(size), "-o", base + ".png", doc)
            run(wmview, "--no-pager", "-f", "svg", "--page", str(page), "--size", str(size), "-o", base + ".svg", doc)
            run("pdftoppm", "-f", str(page), "-l", str(page), "-scale-to-x", str(want_w), "-scale-to-y", str(want_h),
                "-png", "-singlefile", pdf, base + ".poppler")
            png = gray(base + ".png")
            if (len(png[0]), len(png)) != (want_w, want_h):
                faults.append(f"{doc} page {page} at {size}: the PNG is {len(png[0])}x{len(png)}, "
                              f"not {want_w}x{want_h}")
                continue
            svg = ET.parse(base + ".svg").getroot()
            if (svg.get("width"), svg.get("height")) != (f"{want_w}px", f"{want_h}px"):
                faults.append(f"{doc} page {page} at {size}: the SVG is {svg.get('width')} by {svg.get('height')}")
            poppler = gray(base + ".poppler.png")
            compare(f"{doc} page {page} at {size} as PNG", png, poppler, size, faults)
            compare(f"{doc} page {page} at {size} as SVG", gray(base + ".svg"), poppler, size, faults)
    past = os.path.join(work, name + "-past.png")
    r = run(wmview, "--no-pager", "-f", "png", "--page", str(last + 1), "-o", past, doc, check=False)
    said = r.stderr.decode()
    if r.returncode != 1 or os.path.exists(past) or said.count("\n") != 1 or doc not in said:
        faults.append(f"{doc}: --page {last + 1} gives status {r.returncode}, {said!r}"
                      + (" and a file" if os.path.exists(past) else ""))


def main():
    wmview, work, docs = sys.argv[1], sys.argv[2], sys.argv[3:]
    os.makedirs(work, exist_ok=True)
    faults = []
    for doc in docs:
        check(wmview, doc, work, faults)
    return fault_report.report(faults, f"page pictures: {len(docs)} documents, {len(faults)} faults")


if __name__ == "__main__":
    sys.exit(main())
