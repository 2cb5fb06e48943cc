#!/usr/bin/python3
"""wmview identify -r over the system's own files: none of the programs,
libraries and data under /usr/bin, /usr/lib/x86_64-linux-gnu and /usr/share
is called a WordMARC document, damaged or not.

    system_files_test.py --wmview PATH [FOLDER...]"""
import argparse
import collections
import csv
import io
import os
import subprocess
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--wmview", required=True)
    ap.add_argument("folders", nargs="*",
                    default=["/usr/bin", "/usr/lib/x86_64-linux-gnu", "/usr/share"])
    args = ap.parse_args()
    folders = [f for f in args.folders if os.path.isdir(f)]
    r = subprocess.run([args.wmview, "identify", "-r", "-f", "csv"] + folders, capture_output=True, timeout=900)
    rows = list(csv.DictReader(io.StringIO(r.stdout.decode("utf-8", "surrogateescape"), newline="")))
    verdicts = collections.Counter(row["verdict"] for row in rows)
    called = [row for row in rows if row["verdict"] in ("document", "damaged")]
    for row in called[:20]:
        print("system_files_test: %s called %s: %s" % (row["path"], row["verdict"], row["evidence"]), file=sys.stderr)
    print("system_files_test: %d files under %s: %s" % (
        len(rows), ", ".join(folders), ", ".join("%d %s" % (n, v) for v, n in sorted(verdicts.items()))))
    if not rows or called:
        print("system_files_test: %d of them called WordMARC" % len(called), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
