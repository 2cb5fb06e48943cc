#!/usr/bin/python3
"""One page for every paged format, through the programs that read them:
documents written by wmwrite over a ladder of right margins, each made into
wmview's PDF, its OpenDocument (.odt and .fodt) as LibreOffice prints it and
as LibreOffice's docx of it prints, and its HTML as Chromium prints it. All
of them must have the same paper, and every line the same first word at the
same x within half a column (pdftotext -bbox); no OpenDocument margin may be
negative, and the page style has a name a user can read.

    check_page.py WMVIEW WMWRITE WORK

Prints the ladder's paper sizes and x positions; one line per fault, exit
status 1 when there is any."""
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "checks"))
import fault_report  # noqa: E402

LADDER = (70, 72, 74, 78, 80, 100, 130, 200)
XHTML = "{http://www.w3.org/1999/xhtml}"
STYLE = "urn:oasis:names:tc:opendocument:xmlns:style:1.0"
FO = "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
PAGE_STYLE = "Typed Page"

PROSE = ("The press room worked through the night to set the last pages of the annual "
         "report, and the binders took them at dawn. ") * 5
QUOTE = ("We have had our stationery from Harbour Lane for thirty years, and this is the "
         "first year we did not once have to ask for a reprint of a single order. ") * 2


def markup(right):
    return (f"# Margins 10..{right}\n@margins 10 {right}\n{PROSE}\n\n"
            f"In her letter of renewal she wrote:{{br}}\n{{paramode}}{QUOTE}{{br}}\n"
            "We mean to keep it that way.\n\nA short line ends the page.\n")


def run(*cmd, timeout=300):
    return subprocess.run(cmd, check=True, capture_output=True, timeout=timeout)


def pdf_lines(pdf):
    """The paper's size and each line as (x of its first word, first word), page after page."""
    info = run("pdfinfo", pdf).stdout.decode()
    size = re.search(r"^Page size:\s*([\d.]+) x ([\d.]+)", info, re.M)
    paper = (round(float(size.group(1))), round(float(size.group(2))))
    box = ET.fromstring(re.sub(r"<!DOCTYPE[^>]*>", "", run("pdftotext", "-bbox", pdf, "-").stdout.decode()))
    lines = {}
    widths = []
    for n, page in enumerate(box.iter(XHTML + "page")):
        for w in page.iter(XHTML + "word"):
            x0, x1 = float(w.get("xMin")), float(w.get("xMax"))
            lines.setdefault((n, round(float(w.get("yMax")))), []).append((x0, w.text))
            widths.append((x1 - x0) / len(w.text))
    firsts = [min(words) for _, words in sorted(lines.items())]
    cell = sorted(widths)[len(widths) // 2] if widths else 0
    return paper, firsts, cell


def odf_faults(name, xml, faults, has_styles=True):
    root = ET.fromstring(xml)
    for el in root.iter():
        for attr, value in el.attrib.items():
            if attr.startswith("{%s}margin" % FO) and value.startswith("-"):
                faults.append(f"{name}: {el.tag.split('}')[1]} has {attr.split('}')[1]}={value}")
    names = [m.get("{%s}display-name" % STYLE) for m in root.iter("{%s}master-page" % STYLE)]
    if has_styles and PAGE_STYLE not in names:
        faults.append(f"{name}: no page style named {PAGE_STYLE!r} (the page styles are {names})")


def soffice(work, to, outdir, files):
    os.makedirs(outdir, exist_ok=True)
    log = run("soffice", f"-env:UserInstallation=file://{work}/profile", "--headless", "--norestore",
              "--convert-to", to, "--outdir", outdir, *files, timeout=600)
    return log.stdout.decode() + log.stderr.decode()


def chromium_pdf(html, pdf):
    run("chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--no-pdf-header-footer",
        f"--user-data-dir={os.path.dirname(pdf)}/chromium-profile", f"--print-to-pdf={pdf}",
        "file://" + os.path.abspath(html), timeout=120)


def main():
    wmview, wmwrite, work = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    faults = []
    odts = []
    for right in LADDER:
        base = os.path.join(work, f"margins-{right}")
        with open(base + ".wmt", "w") as f:
            f.write(markup(right))
        run(wmwrite, base + ".wmt", "-o", base + ".wm")
        # The flat form under a name of its own: LibreOffice names its PDF after it.
        for fmt, ext in (("pdf", ".pdf"), ("odt", ".odt"), ("fodt", "-flat.fodt"), ("html", ".html")):
            run(wmview, "--no-pager", "-f", fmt, "-o", base + ext, base + ".wm")
        odts += [base + ".odt", base + "-flat.fodt"]
        with zipfile.ZipFile(base + ".odt") as z:
            odf_faults(base + ".odt", z.read("styles.xml"), faults)
            odf_faults(base + ".odt", z.read("content.xml"), faults, has_styles=False)
        with open(base + "-flat.fodt", "rb") as f:
            odf_faults(base + "-flat.fodt", f.read(), faults)
        chromium_pdf(base + ".html", base + ".html.pdf")
    soffice(work, "pdf", os.path.join(work, "lo"), odts)
    soffice(work, "docx", os.path.join(work, "docx"), [f for f in odts if f.endswith(".odt")])
    soffice(work, "pdf", os.path.join(work, "docx-pdf"),
            [os.path.join(work, "docx", f"margins-{r}.docx") for r in LADDER])

    # What made each PDF, its column in the table, and where it is.
    made_by = (
        ("wmview -f pdf", "wmview -f pdf", "{work}/{name}.pdf"),
        ("LibreOffice's PDF of -f odt", "odt (LibreOffice)", "{work}/lo/{name}.pdf"),
        ("LibreOffice's PDF of -f fodt", "fodt (LibreOffice)", "{work}/lo/{name}-flat.pdf"),
        ("Chromium's print of -f html", "html (Chromium)", "{work}/{name}.html.pdf"),
        ("the PDF of LibreOffice's docx of -f odt", "docx (LibreOffice)", "{work}/docx-pdf/{name}.pdf"),
    )
    print("Paper (points) and the x of the lines' first words, by margins:")
    print("         " + "".join(f"{label:<22}" for _, label, _ in made_by))
    for right in LADDER:
        name = f"margins-{right}"
        measured = []
        for what, _, pattern in made_by:
            path = pattern.format(work=work, name=name)
            if not os.path.exists(path):
                faults.append(f"{name}: {what} was not made")
                measured.append(None)
                continue
            measured.append(pdf_lines(path))
        row = [f"{p[0]}x{p[1]} {','.join(f'{x:g}' for x in sorted({round(x, 1) for x, _ in lines}))}"
               if m else "-" for m in measured for p, lines, _ in [m or ((0, 0), [], 0)]]
        print(f"10..{right:<4} " + "".join(f"{cell:<22}" for cell in row))
        if measured[0] is None:
            continue
        paper, want, cell = measured[0]
        for (what, _, _), m in zip(made_by[1:], measured[1:]):
            if m is None:
                continue
            got_paper, got, _ = m
            if got_paper != paper:
                faults.append(f"{name}: {what} is on {got_paper[0]}x{got_paper[1]} pt paper, wmview's PDF on "
                              f"{paper[0]}x{paper[1]}")
            if [w for _, w in got] != [w for _, w in want]:
                faults.append(f"{name}: {what} breaks its lines elsewhere: they start {[w for _, w in got]}, "
                              f"in wmview's PDF {[w for _, w in want]}")
                continue
            off = [(word, x, wx) for (x, word), (wx, _) in zip(got, want) if abs(x - wx) > cell / 2]
            if off:
                word, x, wx = off[0]
                faults.append(f"{name}: in {what} the line starting {word!r} stands at x={x:.1f}, in wmview's "
                              f"PDF at {wx:.1f} (a column is {cell:.1f} pt; {len(off)} lines off)")
    return faults


if __name__ == "__main__":
    faults = main()
    sys.exit(fault_report.report(faults, f"one page: {len(faults)} faults"))
