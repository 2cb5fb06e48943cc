#!/usr/bin/env python3
"""A cut document says so in the file, through the real wmview: every format
that is looked at as a page (html, pdf, odt, fodt, pandoc) ends with the
closing line and carries the same in its metadata; text and Markdown keep
it on standard error unless --damage-note=always; --damage-note=never drops
the line and keeps the metadata; a whole document, and a chunk rendered
alone, have none of it. The offset is the one `wmview identify` gives.

    damage_note_test.py --wmview WMVIEW --wmwrite WMWRITE --work DIR [--pdf] [--odf]"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "checks"))
import fault_report  # noqa: E402

MARKUP = """@margins 11 70
Dear Ms. Tallis,

Thank you for your order of the twelfth. The letterheads are printed and will
leave our works on Monday; the envelopes follow a week later.

{tab}You asked whether the invoice could show the paper weights. It can: from
now on every line of it names the weight in grams.
"""


def run(*cmd, check=True):
    return subprocess.run(cmd, capture_output=True, timeout=120, check=check)


def html_parts(out):
    text = out.decode()
    meta = re.search(r'<meta name="description" content="([^"]*)">', text)
    line = re.search(r'<p class="damage-note"[^>]*>([^<]*)</p>', text)
    return (line.group(1) if line else None), (meta.group(1) if meta else None)


def pandoc_parts(out):
    doc = json.loads(out)
    desc = doc["meta"].get("description", {}).get("c")
    last = doc["blocks"][-1] if doc["blocks"] else None
    line = None
    if last and last["t"] == "Para":
        line = "".join(i["c"] if i["t"] == "Str" else " " for i in last["c"])
    return line, desc


def odf_text(xml):
    """The text of the last paragraph, and dc:description."""
    paras = re.findall(r"<text:p\b[^>]*>(.*?)</text:p>", xml, re.S)
    last = re.sub(r"<[^>]+>", "", paras[-1]) if paras else None
    desc = re.search(r"<dc:description>([^<]*)</dc:description>", xml)
    return last, (desc.group(1) if desc else None)


def fodt_parts(out):
    return odf_text(out.decode())


def odt_parts(path):
    with zipfile.ZipFile(path) as z:
        line, _ = odf_text(z.read("content.xml").decode())
        _, desc = odf_text(z.read("meta.xml").decode())
    return line, desc


def pdf_parts(path):
    lines = [l for l in run("pdftotext", "-enc", "UTF-8", path, "-").stdout.decode().splitlines() if l.strip()]
    subject = re.search(r"^Subject:\s*(.*)$", run("pdfinfo", path).stdout.decode(), re.M)
    return (lines[-1].strip() if lines else None), (subject.group(1).strip() if subject else None)


def plain_parts(out):
    lines = [l for l in out.decode().splitlines() if l.strip()]
    return (lines[-1].strip() if lines else None), None


# Each format: whether it shows the line unasked, whether it has metadata,
# whether it is written to a file (and read from it), and how its line and
# metadata are found.
FORMATS = {
    "html": (True, True, False, html_parts),
    "pandoc": (True, True, False, pandoc_parts),
    "fodt": (True, True, False, fodt_parts),
    "odt": (True, True, True, odt_parts),
    "pdf": (True, True, True, pdf_parts),
    "text": (False, False, False, plain_parts),
    "md": (False, False, False, plain_parts),
    "gfm": (False, False, False, plain_parts),
}


def main():
    ap = argparse.ArgumentParser()
    for a in ("--wmview", "--wmwrite", "--work"):
        ap.add_argument(a, required=True)
    ap.add_argument("--pdf", action="store_true", help="the build writes PDF")
    ap.add_argument("--odf", action="store_true", help="the build writes OpenDocument")
    args = ap.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    formats = {f: v for f, v in FORMATS.items()
               if (f != "pdf" or args.pdf) and (f not in ("odt", "fodt") or args.odf)}
    if args.pdf and not shutil.which("pdftotext"):
        print("damage_note: pdftotext (poppler-utils) is needed to read the PDF: scripts/setup installs it")
        return 1

    whole = os.path.join(args.work, "letter.wm")
    with open(os.path.join(args.work, "letter.wmt"), "w") as f:
        f.write(MARKUP)
    run(args.wmwrite, os.path.join(args.work, "letter.wmt"), "-o", whole)
    data = open(whole, "rb").read()
    cut = os.path.join(args.work, "cut.wm")
    with open(cut, "wb") as f:
        f.write(data[:len(data) - 20])  # inside the last record
    said = run(args.wmview, "identify", cut).stdout.decode()
    offset = re.search(r"cut short: it ends inside the record at offset (\d+)", said)
    if not offset:
        print(f"damage_note: identify does not call the cut document cut short: {said!r}")
        return 1
    line = f"The document is cut short here: it ends inside the record at offset {offset.group(1)}."
    description = f"The document is cut short: it ends inside the record at offset {offset.group(1)}."

    faults = []
    for fmt, (shown, metadata, to_file, parts) in formats.items():
        whole_outputs = set()
        for doc in (whole, cut):
            for when in ("auto", "always", "never"):
                case = f"-f {fmt} --damage-note={when} {os.path.basename(doc)}"
                out_file = os.path.join(args.work, f"out.{fmt}")
                cmd = [args.wmview, "--no-pager", "-f", fmt, f"--damage-note={when}", doc]
                r = run(*(cmd + ["-o", out_file] if to_file else cmd), check=False)
                if r.returncode != 0:
                    faults.append(f"{case}: status {r.returncode}: {r.stderr.decode().strip()}")
                    continue
                got_line, got_meta = parts(out_file if to_file else r.stdout)
                is_cut = doc == cut
                if not is_cut and not to_file:
                    whole_outputs.add(r.stdout)
                want_line = is_cut and when != "never" and (shown or when == "always")
                if (got_line == line) != want_line:
                    faults.append(f"{case}: the last line is {got_line!r}, "
                                  f"{'want' if want_line else 'not'} {line!r}")
                if metadata and (got_meta == description) != is_cut:
                    faults.append(f"{case}: the metadata says {got_meta!r}, "
                                  f"{'want' if is_cut else 'not'} {description!r}")
                warned = "is cut short: it ends inside a record" in r.stderr.decode()
                if warned != is_cut:
                    faults.append(f"{case}: standard error {r.stderr.decode()!r}")
        if len(whole_outputs) > 1:
            faults.append(f"-f {fmt}: --damage-note changes a whole document's output")
        # A chunk alone says nothing of the end of the data.
        cmd = [args.wmview, "--no-pager", "-f", fmt, "--chunk", "0", cut]
        r = run(*(cmd + ["-o", out_file] if to_file else cmd))
        got_line, got_meta = parts(out_file if to_file else r.stdout)
        if got_line == line or got_meta is not None:
            faults.append(f"-f {fmt} --chunk 0: a chunk alone says the document is cut: {got_line!r} {got_meta!r}")
    return fault_report.report(faults, f"damage_note: {len(formats)} formats, {len(faults)} faults")


if __name__ == "__main__":
    sys.exit(main())
