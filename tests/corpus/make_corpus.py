#!/usr/bin/python3
"""Writes an archivist's corpus: a folder tree in which WordMARC documents
(whole, cut at random lengths, with text before the format record; the
samples and, given --wmwrite and --random-document, documents wmwrite makes
from the test kit's random markup)
lie among files that are none (system files copied in, random bytes, empty
files, PDFs and PNGs made here), under names with spaces and bytes that are
not UTF-8, with an unreadable file, an unreadable folder, a FIFO and a
dangling link. It writes
what each file is to a truth file, so that every tool run over the tree can
be checked against it and against the others.

    make_corpus.py OUT [--seed N] [--documents N] [--system-files N]
                   [--wmwrite PATH --random-document PATH] [--truth FILE]

The truth (OUT.truth.json unless --truth) is JSON: {"root": OUT, "files":
[{"path_hex": the path under OUT as hex bytes, "path": the same decoded
with surrogateescape, "verdict": "document" | "damaged" | "not_wordmarc" |
"error", "kind": how it was made, "size": bytes or null, "paragraphs": the
paragraph ends of a document the generator wrote, or null}, ...]}.

The verdicts follow the format's rules as the generator writes the bytes: a
document is a chain of records from offset 0 (a two-byte big-endian length
counting the whole record, 5 to 1535; the data; a two-byte trailer), one of
whose first 16 records is the format record (its data begins with ESC, a
length byte and 2). A cut inside a record after the format record's first
five bytes is damaged; a cut at a record boundary is a whole, shorter
document; a cut before the format record shows is none.
"""
import argparse
import json
import os
import random
import shutil
import stat
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
MAX_DATA = 1531
WORDS = ("the ledger order paper ink quay press stock week 12.50 3,25 Eastport "
         "works mill caf\xe9 na\xefve letter invoice total").split()


class Document:
    """WordMARC bytes, built record by record, with the offsets the truth needs."""

    def __init__(self):
        self.data = bytearray()
        self.boundaries = [0]  # offsets where a record starts (and the end)
        self.format_at = None  # offset of the format record's length field
        self.paragraphs = 0

    def record(self, payload):
        assert 1 <= len(payload) <= MAX_DATA
        self.data += struct.pack(">H", len(payload) + 4) + payload + b"\0\0"
        self.boundaries.append(len(self.data))

    def format_record(self, rng):
        body = bytearray([27, 0, 2, 0, 0])
        stops = sorted(rng.sample(range(2, 70), rng.randint(1, 6)))
        body += bytes([1, len(stops)]) + b"".join(struct.pack(">H", s) for s in stops)
        left = rng.randint(1, 10)
        body += bytes([2, 2]) + struct.pack(">HH", left, left + rng.randint(30, 60))
        if rng.random() < 0.5:
            body += bytes([3, 0, 0, rng.randint(1, 2)])
        if self.format_at is None:
            self.format_at = len(self.data)
        self.record(bytes(body))

    def paragraph(self, rng):
        words = [rng.choice(WORDS) for _ in range(rng.randint(1, 60))]
        text = " ".join(words).encode("latin-1")
        if rng.random() < 0.3:
            text = text.replace(b" ", b"\t", 1)
        if rng.random() < 0.2:
            text = b"\x1b\x02\x04\x00" + text + b"\x1b\x02\x05\x00"  # attribute on and off
        text = text[: MAX_DATA - 1] + b"\r"
        self.record(text)
        self.paragraphs += 1


def generated(rng, text_before):
    doc = Document()
    for _ in range(text_before):
        doc.paragraph(rng)
    doc.format_record(rng)
    for _ in range(rng.randint(1, 80)):
        if rng.random() < 0.03:
            doc.format_record(rng)
        doc.paragraph(rng)
    return doc


def records_of(data):
    """The boundaries and format record of a whole document read from bytes."""
    doc = Document()
    doc.data = bytearray(data)
    pos, index = 0, 0
    while pos < len(data):
        length = data[pos] * 256 + data[pos + 1]
        assert 5 <= length <= 1535 and pos + length <= len(data), "not a whole document"
        if doc.format_at is None and index < 16 and length >= 7 and data[pos + 2] == 27 and data[pos + 4] == 2:
            doc.format_at = pos
        pos += length
        index += 1
        doc.boundaries.append(pos)
    assert doc.format_at is not None, "no format record"
    doc.paragraphs = None
    return doc


def cut_verdict(doc, n):
    if n == 0 or n < doc.format_at + 5:
        return "not_wordmarc"
    return "document" if n in doc.boundaries else "damaged"


def png(rng):
    w, h = rng.randint(1, 40), rng.randint(1, 40)
    raw = b"".join(b"\0" + bytes(rng.randrange(256) for _ in range(w * 3)) for _ in range(h))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def pdf(rng):
    text = " ".join(rng.choice(WORDS) for _ in range(rng.randint(3, 30))).encode("latin-1")
    stream = b"BT /F1 12 Tf 72 720 Td (" + text + b") Tj ET"
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
            b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream"]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, o in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + o + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    return bytes(out)


def system_files(count, rng):
    """Up to `count` regular files from a few system folders, in a stable order."""
    found = []
    for top in ("/usr/bin", "/usr/share/fonts", "/usr/share/pixmaps", "/usr/share/icons",
                "/usr/share/doc", "/usr/lib/x86_64-linux-gnu"):
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames.sort()
            for f in sorted(filenames):
                p = os.path.join(dirpath, f)
                try:
                    st = os.stat(p)
                except OSError:
                    continue
                if stat.S_ISREG(st.st_mode) and st.st_size <= 4 << 20 and os.access(p, os.R_OK):
                    found.append(p)
    rng.shuffle(found)
    return found[:count]


class Corpus:
    def __init__(self, root):
        self.root = os.fsencode(root)
        self.files = []

    def add(self, rel, verdict, kind, data=None, paragraphs=None):
        """Writes `data` (bytes) under the relative path `rel` (bytes)."""
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if data is not None:
            with open(path, "wb") as f:
                f.write(data)
        self.files.append({"path_hex": rel.hex(), "path": os.fsdecode(rel), "verdict": verdict, "kind": kind,
                           "size": None if data is None else len(data), "paragraphs": paragraphs})


def wmwrite_documents(wmwrite, random_document, count, seed, work):
    docs = []
    for k in range(count):
        src = os.path.join(work, "random%d.wmt" % k)
        subprocess.run([random_document, "--markup", str(seed + k), src], check=True)
        dst = os.path.join(work, "random%d.wm" % k)
        subprocess.run([wmwrite, src, "-o", dst], check=True)
        with open(dst, "rb") as f:
            docs.append(f.read())
    return docs


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("out")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--documents", type=int, default=60, help="generated documents (and as many cuts)")
    ap.add_argument("--system-files", type=int, default=300)
    ap.add_argument("--wmwrite", help="wmwrite, to add documents it makes from random markup")
    ap.add_argument("--random-document", help="the test kit's random_document, which writes that markup")
    ap.add_argument("--truth")
    args = ap.parse_args()
    if bool(args.wmwrite) != bool(args.random_document):
        ap.error("--wmwrite and --random-document go together")
    rng = random.Random(args.seed)
    if os.path.lexists(args.out):
        for dirpath, _, _ in os.walk(args.out):
            os.chmod(dirpath, 0o755)
        os.chmod(args.out, 0o755)
        shutil.rmtree(args.out)
    os.makedirs(args.out)
    corpus = Corpus(args.out)
    folders = [b"disk 1", b"disk 2/letters", b"disk 2/\xff\xfebad name", b"misc"]

    def where(name):
        return os.path.join(rng.choice(folders), name)

    for k in range(args.documents):
        doc = generated(rng, text_before=rng.choice([0, 0, 0, 1, 3, 8]))
        kind = "text before the format record" if doc.format_at else "generated"
        corpus.add(where(b"doc %d.wm" % k), "document", kind, bytes(doc.data), doc.paragraphs)
        n = rng.randint(1, len(doc.data) - 1)
        corpus.add(where(b"cut %d.wm" % k), cut_verdict(doc, n), "cut at %d of %d" % (n, len(doc.data)),
                   bytes(doc.data[:n]))
    sources = []
    for name in sorted(os.listdir(os.path.join(TOP, "samples"))):
        if name.endswith(".wm"):
            with open(os.path.join(TOP, "samples", name), "rb") as f:
                sources.append((name.encode(), f.read(), "sample"))
    if args.wmwrite:
        work = os.path.join(args.out, "..", os.path.basename(args.out) + ".work")
        os.makedirs(work, exist_ok=True)
        for k, data in enumerate(wmwrite_documents(args.wmwrite, args.random_document, 12, args.seed * 1000, work)):
            sources.append((b"written %d.wm" % k, data, "wmwrite"))
        shutil.rmtree(work)
    for name, data, kind in sources:
        doc = records_of(data)
        corpus.add(where(name), "document", kind, data)
        corpus.add(where(b"no extension " + name[:-3]), "document", kind + " without its extension", data)
        n = rng.randint(1, len(data) - 1)
        corpus.add(where(b"cut " + name), cut_verdict(doc, n), "%s cut at %d" % (kind, n), data[:n])

    for k, path in enumerate(system_files(args.system_files, rng)):
        with open(path, "rb") as f:
            data = f.read()
        corpus.add(os.path.join(b"system", os.fsencode(os.path.basename(path)) + b".%d" % k), "not_wordmarc",
                   "copied from " + path, data)
    for k in range(20):
        corpus.add(where(b"random %d.bin" % k), "not_wordmarc", "random bytes",
                   bytes(rng.randrange(256) for _ in range(rng.choice([1, 3, 100, 5000, 100000]))))
    for k in range(5):
        corpus.add(where(b"empty %d.wm" % k), "not_wordmarc", "empty", b"")
    for k in range(10):
        corpus.add(where(b"image %d.png" % k), "not_wordmarc", "PNG made here", png(rng))
        corpus.add(where(b"paper %d.pdf" % k), "not_wordmarc", "PDF made here", pdf(rng))

    # Files no tool can read as documents.
    corpus.add(b"misc/unreadable.wm", "error", "unreadable", bytes(generated(rng, 0).data))
    os.chmod(os.path.join(corpus.root, b"misc/unreadable.wm"), 0)
    os.mkfifo(os.path.join(corpus.root, b"misc/a fifo.wm"))
    corpus.add(b"misc/a fifo.wm", "error", "FIFO")
    os.symlink(b"nowhere.wm", os.path.join(corpus.root, b"misc/dangling.wm"))
    corpus.add(b"misc/dangling.wm", "error", "dangling link")

    # Readable by anyone, so that a test run as root can read it as another
    # user; but for one folder, which no tool can walk.
    for dirpath, _, _ in os.walk(corpus.root):
        os.chmod(dirpath, 0o755)
    locked = b"misc/locked folder"
    corpus.add(os.path.join(locked, b"inside.wm"), None, None, bytes(generated(rng, 0).data))
    corpus.files.pop()  # never seen: only the folder is
    corpus.files.append({"path_hex": locked.hex(), "path": os.fsdecode(locked), "verdict": "error",
                         "kind": "unreadable folder", "size": None, "paragraphs": None})
    os.chmod(os.path.join(corpus.root, locked), 0)
    truth = args.truth or args.out.rstrip("/") + ".truth.json"
    with open(truth, "w") as f:
        json.dump({"root": os.path.abspath(args.out), "files": corpus.files}, f, indent=1)
    counts = {}
    for e in corpus.files:
        counts[e["verdict"]] = counts.get(e["verdict"], 0) + 1
    print("make_corpus: %d files in %s (%s); truth in %s" % (
        len(corpus.files), args.out, ", ".join("%d %s" % (v, k) for k, v in sorted(counts.items())), truth))


if __name__ == "__main__":
    main()
