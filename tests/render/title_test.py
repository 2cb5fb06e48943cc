#!/usr/bin/env python3
"""Every format with a title titles a document by its file name alike,
through the real wmview, whatever bytes the name holds: a UTF-8 name as it
is, any other as Latin-1, control characters as their pictures, markup
characters as text; and none of them fails for its name.

    title_test.py --wmview WMVIEW --sample DOC.wm --work DIR [--pdf] [--odf]"""
import argparse
import html
import json
import os
import re
import shutil
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "checks"))
import fault_report  # noqa: E402

# File name (bytes) and the title every format gives it.
NAMES = [
    (b"letter.wm", "letter.wm"),
    ("caf\u00e9 prices.wm".encode(), "caf\u00e9 prices.wm"),  # UTF-8
    (b"caf\xe9 prices.wm", "caf\u00e9 prices.wm"),  # Latin-1
    (b"tab\x09and\x01.wm", "tab\u2409and\u2401.wm"),
    (b'<a & "b">.wm', '<a & "b">.wm'),
]


def run(*cmd):
    return subprocess.run(cmd, capture_output=True, timeout=120)


def xml_title(xml):
    m = re.search(r"<dc:title>([^<]*)</dc:title>", xml)
    return html.unescape(m.group(1)) if m else None


def title_of(fmt, out):
    if fmt == "html":
        m = re.search(r"<title>([^<]*)</title>", out.decode())
        return html.unescape(m.group(1)) if m else None
    if fmt == "pandoc":
        return json.loads(out)["meta"].get("pagetitle", {}).get("c")
    if fmt == "fodt":
        return xml_title(out.decode())
    if fmt == "odt":
        with zipfile.ZipFile(os.fsdecode(out)) as z:
            return xml_title(z.read("meta.xml").decode())
    if fmt == "pdf":
        m = re.search(r"^Title:\s*(.*)$", run("pdfinfo", "-enc", "UTF-8", out).stdout.decode(), re.M)
        return m.group(1).strip() if m else None
    raise ValueError(fmt)


def main():
    ap = argparse.ArgumentParser()
    for a in ("--wmview", "--sample", "--work"):
        ap.add_argument(a, required=True)
    ap.add_argument("--pdf", action="store_true", help="the build writes PDF")
    ap.add_argument("--odf", action="store_true", help="the build writes OpenDocument")
    args = ap.parse_args()
    work = os.fsencode(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    formats = ["html", "pandoc"] + (["fodt", "odt"] if args.odf else []) + (["pdf"] if args.pdf else [])
    faults = []
    for name, title in NAMES:
        doc = os.path.join(work, name)
        shutil.copyfile(args.sample, doc)
        for fmt in formats:
            to_file = fmt in ("odt", "pdf")
            out = os.path.join(work, b"out." + fmt.encode())
            r = run(args.wmview, "--no-pager", "-f", fmt, *(["-o", out] if to_file else []), doc)
            case = f"-f {fmt} {name!r}"
            if r.returncode != 0:
                faults.append(f"{case}: status {r.returncode}: {r.stderr.decode(errors='replace').strip()}")
                continue
            got = title_of(fmt, out if to_file else r.stdout)
            if got != title:
                faults.append(f"{case}: titled {got!r}, not {title!r}")
    return fault_report.report(faults, f"titles: {len(NAMES)} names in {len(formats)} formats, {len(faults)} faults")


if __name__ == "__main__":
    sys.exit(main())
