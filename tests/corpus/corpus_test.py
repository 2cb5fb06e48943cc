#!/usr/bin/python3
"""The archivist's corpus through the real wmview: identify -r in CSV and
in JSON Lines over a tree make_corpus.py writes, each file's verdict
checked against the generator's truth, the two reports against each other;
then convert -r with a report (a line per file, the same verdicts) and a
rerun with --skip-existing that converts nothing again.

    corpus_test.py --wmview PATH --library PATH [--wmwrite PATH --random-document PATH] --work DIR

Run as root, wmview runs as nobody (setpriv), so that the unreadable file
and folder are. The build tree may sit under a folder only root can enter,
so nobody gets a folder of its own in the temporary folder, holding its
copy of wmview and the library and the corpus; where nobody cannot run
wmview even there, the test says why and leaves those two unchecked."""
import argparse
import base64
import csv
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


AS_NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]


def remove_tree(path):
    """Removes a corpus, its locked folder and unreadable file included."""
    if not os.path.lexists(path):
        return
    for dirpath, _, _ in os.walk(path):
        os.chmod(dirpath, 0o755)
    os.chmod(path, 0o755)
    shutil.rmtree(path)


def nobody_place(wmview, library):
    """As root: a folder nobody can enter, holding nobody's own copy of wmview
    and the library, and the proof that nobody identifies a document with it.
    Returns (folder, wmview's copy), or (None, the reason nobody cannot)."""
    if shutil.which("setpriv") is None:
        return None, "setpriv is not installed"
    place = tempfile.mkdtemp(prefix="wmf-corpus-")
    os.chmod(place, 0o755)
    bin_dir = os.path.join(place, "bin")
    os.mkdir(bin_dir)
    os.chmod(bin_dir, 0o755)
    copy = os.path.join(bin_dir, "wmview")
    shutil.copy(wmview, copy)
    os.chmod(copy, 0o755)
    shutil.copy(library, os.path.join(bin_dir, "libwmfilter.so.1"))
    os.chmod(os.path.join(bin_dir, "libwmfilter.so.1"), 0o644)
    probe = os.path.join(place, "probe.wm")
    shutil.copy(os.path.join(HERE, "..", "..", "samples", "letter.wm"), probe)
    os.chmod(probe, 0o644)
    try:
        r = subprocess.run(AS_NOBODY + [copy, "identify", probe], capture_output=True, timeout=60)
        said = r.stdout.decode("utf-8", "replace")
        reason = None
        if r.returncode != 0 or not said.startswith(probe + ": WordMARC document ("):
            err = r.stderr.decode("utf-8", "replace").strip().splitlines()
            reason = "identify %s said %r (exit status %d%s)" % (
                probe, said.strip(), r.returncode, ": " + err[0] if err else "")
    except (OSError, subprocess.TimeoutExpired) as e:
        reason = str(e)
    if reason is not None:
        remove_tree(place)
        return None, "in %s: %s" % (os.path.dirname(place), reason)
    return place, copy


def run_wmview(prefix, wmview, args):
    return subprocess.run(prefix + [wmview] + args, capture_output=True, timeout=600)


def relative(root, path_bytes):
    return os.path.relpath(path_bytes, os.fsencode(root))


def read_report(path, root, unchecked):
    """The report's lines by the input's bytes (relative to the corpus)."""
    rows = {}
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        text = f.read()
    check(text.endswith("\n"), path + ": the last line is not whole")
    for line in text.splitlines():
        row = json.loads(line)
        key = relative(root, os.fsencode(row["input"]))
        if key in unchecked or key.startswith(b"misc/locked folder/"):
            continue
        check(key not in rows, "%s: %r twice" % (path, key))
        rows[key] = row
    return rows


def check_convert(prefix, wmview, root, work, truth, unchecked):
    """convert -r with a report: a line per file with the generator's verdict,
    the documents converted and nothing else; then a rerun with
    --skip-existing that converts nothing and leaves every output as it was."""
    place = os.path.join(work, "converted")
    shutil.rmtree(place, ignore_errors=True)
    os.makedirs(place)
    os.chmod(place, 0o777)
    first, rerun = os.path.join(place, "first.jsonl"), os.path.join(place, "rerun.jsonl")
    out = os.path.join(place, "out")
    r = run_wmview(prefix, wmview, ["convert", "-r", "-d", out, "--report", first, root])
    check(r.returncode == 1, "convert: exit status %d, not 1 (some files cannot be read)" % r.returncode)
    rows = read_report(first, root, unchecked)
    check(set(rows) == set(truth), "convert: lines for %d files, the tree has %d; missing %s, extra %s" % (
        len(rows), len(truth), sorted(set(truth) - set(rows))[:5], sorted(set(rows) - set(truth))[:5]))
    outputs = {}
    for key, e in truth.items():
        row = rows.get(key)
        if row is None:
            continue
        name = "convert: %r (%s)" % (key, e["kind"])
        if e["verdict"] == "error":
            check(row["status"] == "failed" and row["reason"], "%s: %s (%s)" % (name, row["status"], row["reason"]))
            continue
        check(row["verdict"] == e["verdict"], "%s: verdict %s" % (name, row["verdict"]))
        if e["verdict"] == "not_wordmarc":
            check(row["status"] == "skipped" and row["output"] == "", "%s: %s %s" % (name, row["status"], row["output"]))
            continue
        check(row["status"] == "converted", "%s: %s (%s)" % (name, row["status"], row["reason"]))
        check((row["damage"] != "") == (e["verdict"] == "damaged"), "%s: damage %r" % (name, row["damage"]))
        output = os.fsencode(row["output"])
        check(os.path.isfile(output) and os.path.getsize(output) == row["bytes_out"],
              "%s: output %r, %s bytes" % (name, output, row["bytes_out"]))
        outputs[key] = (output, os.stat(output).st_mtime_ns if os.path.exists(output) else None)

    r = run_wmview(prefix, wmview, ["convert", "-r", "-d", out, "--skip-existing", "--report", rerun, root])
    again = read_report(rerun, root, unchecked)
    check(set(again) == set(rows), "convert --skip-existing: lines for %d files, not %d" % (len(again), len(rows)))
    for key, (output, mtime) in outputs.items():
        row = again.get(key, {})
        check(row.get("status") == "skipped" and row.get("reason") == "its output is already there (--skip-existing)",
              "convert --skip-existing: %r: %s (%s)" % (key, row.get("status"), row.get("reason")))
        check(os.path.exists(output) and os.stat(output).st_mtime_ns == mtime, "convert --skip-existing: %r rewritten"
              % output)
    converted = [k for k, row in again.items() if row["status"] == "converted"]
    check(not converted, "convert --skip-existing converted again: %s" % converted[:5])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--wmview", required=True)
    ap.add_argument("--library", required=True)
    ap.add_argument("--wmwrite")
    ap.add_argument("--random-document")
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    place, wmview, prefix = None, args.wmview, []
    if os.geteuid() == 0:
        place, copy_or_reason = nobody_place(args.wmview, args.library)
        if place is None:
            print("corpus_test: nobody cannot run wmview here (%s): wmview runs as root, and the unreadable file "
                  "and folder are not checked" % copy_or_reason)
        else:
            wmview, prefix = copy_or_reason, AS_NOBODY
    try:
        return check_corpus(args, place or args.work, wmview, prefix)
    finally:
        if place is not None:
            remove_tree(place)


def check_corpus(args, work, wmview, prefix):
    """The corpus made in `work`, and wmview (run after `prefix`) over it."""
    root = os.path.join(work, "corpus")
    make = [sys.executable, os.path.join(HERE, "make_corpus.py"), root, "--seed", "17"]
    if args.wmwrite:
        make += ["--wmwrite", args.wmwrite, "--random-document", args.random_document]
    subprocess.run(make, check=True, timeout=600)
    with open(root + ".truth.json") as f:
        truth = {bytes.fromhex(e["path_hex"]): e for e in json.load(f)["files"]}
    unchecked = set()
    if os.geteuid() == 0 and not prefix:
        # Root reads what nobody could not.
        unreadable = [k for k, e in truth.items() if e["kind"] in ("unreadable", "unreadable folder")]
        for k in unreadable:
            del truth[k]
        unchecked = set(unreadable)

    reports = {}
    for fmt in ("csv", "json"):
        r = run_wmview(prefix, wmview, ["identify", "-r", "-f", fmt, root])
        check(r.returncode == 1, "%s: exit status %d, not 1 (some files are not WordMARC)" % (fmt, r.returncode))
        errors = [e for e in truth.values() if e["verdict"] == "error"]
        said = r.stderr.decode("utf-8", "surrogateescape").splitlines()
        check(len(said) == len(errors), "%s: %d lines on standard error for %d unreadable files: %s"
              % (fmt, len(said), len(errors), said))
        rows = {}
        if fmt == "csv":
            lines = list(csv.reader(io.StringIO(r.stdout.decode("utf-8", "surrogateescape"), newline="")))
            header, body = (lines[0], lines[1:]) if lines else ([], [])
            check(header == ["path", "verdict", "format", "mime_type", "basis", "size", "paragraphs", "damage",
                             "offset", "evidence"], "csv header %s" % header)
            for line in body:
                row = dict(zip(header, line))
                key = relative(root, os.fsencode(row["path"]))
                if key in unchecked or (key.startswith(b"misc/locked folder/") and key not in truth):
                    continue
                check(key not in rows, "csv: %r twice" % key)
                rows[key] = row
        else:
            for line in r.stdout.decode("utf-8").splitlines():
                row = json.loads(line)
                path = base64.b64decode(row["path_base64"]) if "path_base64" in row else os.fsencode(row["path"])
                key = relative(root, path)
                if key in unchecked or (key.startswith(b"misc/locked folder/") and key not in truth):
                    continue
                check(key not in rows, "json: %r twice" % key)
                rows[key] = {k: "" if v is None else str(v) for k, v in row.items() if k != "path_base64"}
        check(set(rows) == set(truth), "%s: rows for %d files, the tree has %d; missing %s, extra %s" % (
            fmt, len(rows), len(truth), sorted(set(truth) - set(rows))[:5], sorted(set(rows) - set(truth))[:5]))
        for key, e in truth.items():
            row = rows.get(key)
            if row is None:
                continue
            name = "%s: %r (%s)" % (fmt, key, e["kind"])
            check(row["verdict"] == e["verdict"], "%s: %s, expected %s: %s" % (
                name, row["verdict"], e["verdict"], row["evidence"]))
            wordmarc = e["verdict"] in ("document", "damaged")
            check((row["mime_type"] == "application/x-wordmarc") == wordmarc, name + ": MIME type " + row["mime_type"])
            check((row["format"] == "WordMARC") == wordmarc, name + ": format " + row["format"])
            if e["size"] is not None and e["verdict"] != "error":
                check(row["size"] == str(e["size"]), "%s: size %s, written %d" % (name, row["size"], e["size"]))
            if e["paragraphs"] is not None:
                check(row["paragraphs"] == str(e["paragraphs"]), "%s: %s paragraphs, written %d" % (
                    name, row["paragraphs"], e["paragraphs"]))
            check((row["damage"] != "") == (e["verdict"] == "damaged"), name + ": damage " + row["damage"])
            check(row["evidence"] != "", name + ": no evidence")
        reports[fmt] = rows
    # The same facts in both (the path is checked above, through its bytes).
    for key, row in reports.get("csv", {}).items():
        other = reports.get("json", {}).get(key)
        mine = {k: v for k, v in row.items() if k != "path"}
        check(other is None or mine == {k: v for k, v in other.items() if k != "path"},
              "csv and json differ on %r: %s / %s" % (key, row, other))

    check_convert(prefix, wmview, root, work, truth, unchecked)

    counts = {}
    for e in truth.values():
        counts[e["verdict"]] = counts.get(e["verdict"], 0) + 1
    if failures:
        for f in failures[:40]:
            print("corpus_test: " + f, file=sys.stderr)
        print("corpus_test: %d failures" % len(failures), file=sys.stderr)
        return 1
    print("corpus_test: %d files, every verdict as the generator wrote it (%s), CSV and JSON Lines agree%s" % (
        len(truth), ", ".join("%d %s" % (v, k) for k, v in sorted(counts.items())),
        " (wmview run as nobody)" if prefix else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
