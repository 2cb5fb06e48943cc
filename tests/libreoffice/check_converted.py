#!/usr/bin/python3
"""Checks what LibreOffice made of WordMARC documents through the extension.
For each NAME in DIR it reads NAME.txt (wmview -f text), NAME.fodt (wmview
-f fodt) and LibreOffice's lo/NAME.docx, lo/NAME.odt and lo/NAME.pdf:

- the docx and the odt (read with zipfile) have the words of wmview's text output, in
  order, and so has the PDF (through pdftotext -raw: in the order it is drawn), but for the spaces
  between them: a tab leader runs into the word after it;
- the docx keeps the margins: its page's left margin is the one the
  OpenDocument output's page layout sets, and paragraph by paragraph its
  left indent is the paragraph style's fo:margin-left.

check_converted.py DIR NAME...   (exit status 1 and one line per fault)"""
import os
import subprocess
import sys
import unicodedata
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "checks"))
import fault_report  # noqa: E402

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
ODF = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
}
SET_OFF_RULE = "\u2502"  # the text output's mark of a set-off line


def q(name):
    prefix, local = name.split(":")
    return "{%s}%s" % (ODF[prefix], local)


def words(text):
    # Soft hyphens vanish where no line breaks; a PDF may join letters.
    text = unicodedata.normalize("NFKC", text.lstrip("\ufeff").replace("\u00ad", ""))
    text = text.replace("\u2010", "-")  # a hyphen that does not break, once NFKC has it
    return [w for w in text.split() if w != SET_OFF_RULE]


def docx_paragraphs(path):
    with zipfile.ZipFile(path) as z:
        body = ET.fromstring(z.read("word/document.xml")).find(W + "body")
    return list(body.iter(W + "p")), body


def docx_text(paragraphs):
    out = []
    for p in paragraphs:
        for el in p.iter():
            if el.tag == W + "t" and el.text:
                out.append(el.text)
            elif el.tag in (W + "tab", W + "br", W + "cr"):
                out.append(" ")
            elif el.tag == W + "noBreakHyphen":
                out.append("\u2011")
        out.append("\n")
    return "".join(out)


def odt_text(path):
    with zipfile.ZipFile(path) as z:
        body = ET.fromstring(z.read("content.xml")).find(q("office:body"))
    out = []
    breaks = (q("text:tab"), q("text:line-break"), q("text:s"))

    def walk(el):
        if el.tag in breaks:
            out.append(" ")
        if el.text:
            out.append(el.text)
        for child in el:
            walk(child)
            if child.tail:
                out.append(child.tail)
        if el.tag in (q("text:p"), q("text:h")):
            out.append("\n")

    walk(body)
    return "".join(out)


def twips(length):
    assert length.endswith("in"), length
    return round(float(length[:-2]) * 1440)


def odf_margins(path):
    """The page layouts' left margins and each paragraph's left margin, in twips."""
    root = ET.parse(path).getroot()
    pages = {twips(p.get(q("fo:margin-left"))) for p in root.iter(q("style:page-layout-properties"))}
    left = {}
    for s in root.iter(q("style:style")):
        pp = s.find(q("style:paragraph-properties"))
        if s.get(q("style:family")) == "paragraph" and pp is not None and pp.get(q("fo:margin-left")):
            left[s.get(q("style:name"))] = twips(pp.get(q("fo:margin-left")))
    paragraphs = [left.get(p.get(q("text:style-name")), 0)
                  for p in root.find(q("office:body")).iter(q("text:p"))]
    return pages, paragraphs


def docx_indent(p):
    ind = p.find(W + "pPr/" + W + "ind")
    if ind is None:
        return 0
    return int(ind.get(W + "start", ind.get(W + "left", "0")))


def first_difference(got, want):
    return next((k for k, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))


def compare_words(where, got, want, faults):
    if got != want:
        at = first_difference(got, want)
        faults.append("%s: word %d is %r, wmview -f text has %r (%d words against %d)" % (
            where, at, got[at:at + 3], want[at:at + 3], len(got), len(want)))


def check(folder, name, faults):
    base = os.path.join(folder, name)
    with open(base + ".txt", encoding="utf-8") as f:
        want = words(f.read())
    docx, odt, pdf = (os.path.join(folder, "lo", name + ext) for ext in (".docx", ".odt", ".pdf"))
    for made in (docx, odt, pdf):
        if not os.path.exists(made) or os.path.getsize(made) == 0:
            faults.append("%s: LibreOffice did not write it" % made)
            return

    paragraphs, body = docx_paragraphs(docx)
    compare_words(docx, words(docx_text(paragraphs)), want, faults)
    compare_words(odt, words(odt_text(odt)), want, faults)
    pdf_text = subprocess.run(["pdftotext", "-raw", "-enc", "UTF-8", pdf, "-"], check=True,
                              stdout=subprocess.PIPE).stdout.decode("utf-8")
    compare_words(pdf, list("".join(words(pdf_text))), list("".join(want)), faults)

    pages, lefts = odf_margins(base + ".fodt")
    for section in body.iter(W + "sectPr"):
        margin = section.find(W + "pgMar")
        got = None if margin is None else int(margin.get(W + "left"))
        if got not in pages:
            faults.append("%s: the page's left margin is %s twips, the OpenDocument output sets %s" % (
                docx, got, sorted(pages)))
    got = [docx_indent(p) for p in paragraphs]
    if got != lefts:
        at = first_difference(got, lefts)
        faults.append("%s: paragraph %d is indented %s twips, the OpenDocument output %s (%d paragraphs against %d)" % (
            docx, at, got[at:at + 3], lefts[at:at + 3], len(got), len(lefts)))


sys.exit(fault_report.run(check, "their words and margins kept"))
