#!/usr/bin/env python3
"""Paragraph text of WordMARC documents into a search index's input: one JSON
object per paragraph (JSON Lines), with the document, the paragraph's
number, its text, the words it sets in bold and whether it is set off.

    python3 examples/python/index.py -o index.jsonl archive/*.wm

Documents that are not WordMARC or cannot be read are reported on standard
error and left out; the status is 1 when any was. Documents are read on
several threads at once (the package releases the GIL while it reads).
"""

from __future__ import annotations

import argparse
import json
import os
import sys
from concurrent.futures import ThreadPoolExecutor

import wmfilter


def records(path: str) -> list[dict]:
    with wmfilter.open(path) as doc:
        out = []
        for p in doc.paragraphs():
            text = p.text.strip()
            if not text:
                continue
            out.append({
                "id": f"{os.path.basename(path)}#{p.index}",
                "document": path,
                "paragraph": p.index,
                "text": text,
                "bold": [r.text.strip() for r in p.runs if "bold" in r.attributes and r.text.strip()],
                "set_off": p.mode == "set off",
            })
        if doc.truncated:
            print(f"index.py: {path}: is cut short: it ends inside a record",
                  file=sys.stderr)
        return out


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("-o", "--output", required=True, help="the JSON Lines file to write")
    ap.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("files", nargs="+")
    a = ap.parse_args()

    def safely(path: str):
        try:
            return path, records(path), None
        except (wmfilter.WmfilterError, OSError) as e:
            return path, [], e

    failed = 0
    tmp = a.output + ".part"
    with open(tmp, "w", encoding="utf-8") as out, ThreadPoolExecutor(a.jobs) as pool:
        for path, recs, error in pool.map(safely, a.files):
            if error is not None:
                print(f"index.py: {path}: {wmfilter.error_reason(error)}", file=sys.stderr)
                failed += 1
            for r in recs:
                out.write(json.dumps(r, ensure_ascii=False) + "\n")
    os.replace(tmp, a.output)  # the index appears whole
    print(f"indexed {len(a.files) - failed} of {len(a.files)} documents into {a.output}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
