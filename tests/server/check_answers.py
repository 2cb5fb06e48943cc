#!/usr/bin/env python3
"""What wmfilter-server answers, through HTTP with Python's standard library:

    check_answers.py SERVER WMVIEW DOC.wm... --not NONDOC...

Every endpoint against wmview's own output for each document: the text is
wmview's text byte for byte; every XHTML answer is XML (xmllint reads it)
and holds wmview's HTML page with XML's forms; the metadata agree in every
shape. Then the transfer forms, names that are not UTF-8, the refusals, and
a load of concurrent requests."""
import concurrent.futures
import csv
import gzip
import io
import json
import os
import subprocess
import sys
import tempfile
import uuid

from server_harness import Server, fault, report, wmview

REQUIRED = ("Content-Type", "X-TIKA:Parsed-By", "resourceName", "Content-Length",
            "wordmarc:paragraphs", "wordmarc:damaged")
XHTML_FORMS = ((b"<br>", b"<br/>"), (b"&nbsp;", b"&#160;"), (b"&shy;", b"&#173;"))


def multipart(field, name, data, extra_headers=b""):
    boundary = uuid.uuid4().hex
    head = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{field}\"; filename=\"{name}\"\r\n"
            "Content-Type: application/octet-stream\r\n").encode() + extra_headers + b"\r\n"
    body = head + data + f"\r\n--{boundary}--\r\n".encode()
    return body, {"Content-Type": f"multipart/form-data; boundary={boundary}"}


def page_body(page):
    """A page from its <title> on: what XHTML and HTML share once XML's
    forms replace HTML's."""
    at = page.find(b"<title>")
    return page[at:] if at >= 0 else b""


def xhtml_of(html):
    body = page_body(html)
    for old, new in XHTML_FORMS:
        body = body.replace(old, new)
    return body


class XmlCheck:
    """Every XHTML answer, kept to be read by xmllint at the end."""

    def __init__(self, scratch):
        self.dir = tempfile.mkdtemp(dir=scratch)
        self.names = {}

    def add(self, what, page):
        path = os.path.join(self.dir, f"{len(self.names)}.xhtml")
        with open(path, "wb") as f:
            f.write(page)
        self.names[path] = what

    def run(self):
        paths = list(self.names)
        for i in range(0, len(paths), 200):
            batch = paths[i:i + 200]
            r = subprocess.run(["xmllint", "--noout", *batch], capture_output=True, timeout=120)
            if r.returncode != 0:
                bad = sorted({self.names[p] for p in batch if p.encode() in r.stderr})
                fault(f"xmllint refuses the XHTML of {bad[:5]}: {r.stderr[:300]!r}")
        return len(paths)


def check_document(srv, wmview_bin, path, xml):
    name = os.path.basename(path)
    data = open(path, "rb").read()
    named = {"Content-Disposition": f"attachment; filename={name}"}
    text = wmview(wmview_bin, "-f", "text", path)
    html = wmview(wmview_bin, "-f", "html", path)
    xhtml = xhtml_of(html)

    st, h, body = srv.request("PUT", "/tika", data, {"Accept": "text/plain", **named})
    if st != 200 or body != text:
        fault(f"{name}: PUT /tika as text/plain is not wmview -f text ({st})")
    for accept in ("text/html", "application/xhtml+xml", "text/xml", "application/xml"):
        st, h, body = srv.request("PUT", "/tika", data, {"Accept": accept, **named})
        if st != 200 or not h.get("Content-Type", "").startswith(accept):
            fault(f"{name}: PUT /tika as {accept} answered {st} {h.get('Content-Type')}")
            continue
        xml.add(f"{name} /tika {accept}", body)
        if page_body(body) != xhtml:
            fault(f"{name}: PUT /tika as {accept} is not wmview's page in XHTML")
        if b'<meta name="resourceName" content="' + name.encode() + b'"/>' not in body:
            fault(f"{name}: the XHTML head does not name the file")

    st, _, body = srv.request("PUT", "/tika", data, {"Accept": "application/json", **named})
    content = json.loads(body).get("X-TIKA:content", "").encode() if st == 200 else b""
    xml.add(f"{name} /tika JSON", content)
    if page_body(content) != xhtml:
        fault(f"{name}: PUT /tika as JSON does not hold the XHTML ({st})")

    for where in ("/rmeta", "/rmeta/xml", "/rmeta/html", "/tika/html"):
        st, _, body = srv.request("PUT", where, data, named)
        obj = json.loads(body) if st == 200 else None
        if where.startswith("/rmeta"):
            obj = obj[0] if isinstance(obj, list) and len(obj) == 1 else None
        content = (obj or {}).get("X-TIKA:content", "").encode()
        xml.add(f"{name} {where}", content)
        if page_body(content) != xhtml:
            fault(f"{name}: {where}'s content is not the XHTML ({st})")

    st, _, body = srv.request("PUT", "/rmeta/text", data, named)
    meta = json.loads(body) if st == 200 else None
    if not (isinstance(meta, list) and len(meta) == 1):
        fault(f"{name}: /rmeta/text is not an array of one object ({st})")
        return
    obj = meta[0]
    missing = [k for k in REQUIRED if k not in obj]
    if missing:
        fault(f"{name}: /rmeta/text lacks {missing}")
    if obj.get("X-TIKA:content") != text.decode():
        fault(f"{name}: /rmeta/text's content is not the text")
    if obj.get("resourceName") != name or obj.get("Content-Length") != str(len(data)):
        fault(f"{name}: resourceName or Content-Length wrong: {obj.get('resourceName')} {obj.get('Content-Length')}")
    if not isinstance(obj.get("X-TIKA:Parsed-By"), list):
        fault(f"{name}: X-TIKA:Parsed-By is not a list")

    st, _, csv_body = srv.request("PUT", "/meta", data, named)
    st2, _, json_body = srv.request("PUT", "/meta", data, {"Accept": "application/json", **named})
    from_csv = {row[0]: row[1] for row in csv.reader(io.StringIO(csv_body.decode()))}
    from_json = {k: (v[0] if isinstance(v, list) else v) for k, v in json.loads(json_body).items()}
    from_rmeta = {k: (v[0] if isinstance(v, list) else v) for k, v in obj.items() if k != "X-TIKA:content"}
    if st != 200 or st2 != 200 or not from_csv == from_json == from_rmeta:
        fault(f"{name}: /meta CSV, /meta JSON and /rmeta disagree: {from_csv} / {from_json} / {from_rmeta}")
    st, _, one = srv.request("PUT", "/meta/wordmarc:paragraphs", data)
    if st != 200 or one.decode().strip() != f'"wordmarc:paragraphs","{from_csv.get("wordmarc:paragraphs")}"':
        fault(f"{name}: /meta/KEY answered {st} {one[:80]!r}")

    st, _, body = srv.request("PUT", "/detect/stream", data)
    if st != 200 or body.strip() != b"application/x-wordmarc":
        fault(f"{name}: /detect/stream says {body!r}")

    # The same text however the body travels.
    st, _, body = srv.request("PUT", "/tika", gzip.compress(data),
                              {"Accept": "text/plain", "Content-Encoding": "gzip"})
    if st != 200 or body != text:
        fault(f"{name}: a gzip body gives another text ({st})")
    st, _, body = srv.request("PUT", "/tika", iter([data[:7], data[7:]]),
                              {"Accept": "text/plain", "Transfer-Encoding": "chunked"})
    if st != 200 or body != text:
        fault(f"{name}: a chunked body gives another text ({st})")
    form, headers = multipart("upload-file", name, data)
    st, _, body = srv.request("POST", "/rmeta/form/text", form, headers)
    if st != 200 or json.loads(body)[0].get("X-TIKA:content") != text.decode():
        fault(f"{name}: a multipart upload gives another text ({st})")


def check_names(srv, doc):
    """A name that is not UTF-8 reads as an HTML title reads it; no answer
    or header ever carries an exception's words."""
    data = open(doc, "rb").read()
    cases = [
        (b"caf\xe9.wm", "caf\u00e9.wm"),            # Latin-1, not UTF-8
        ("caf\u00e9.wm".encode(), "caf\u00e9.wm"),  # UTF-8 stays
        (b"a\x1b[31mb.wm", "a\u241b[31mb.wm"),      # a control character becomes its picture
        (b"\xff\xfe.wm", "\u00ff\u00fe.wm"),
    ]
    for raw, expected in cases:
        header = b"attachment; filename=\"" + raw + b"\""
        for where in ("/rmeta/text", "/meta", "/tika"):
            accept = "application/json"
            st, h, body = srv.request("PUT", where, data, {"Content-Disposition": header.decode("latin-1"),
                                                           "Accept": accept})
            if st != 200:
                fault(f"{raw!r} on {where}: answered {st}")
                continue
            if any("exception" in (k + v).lower() or "what" in k.lower() for k, v in h.items()):
                fault(f"{raw!r} on {where}: a header tells an exception: {h}")
            obj = json.loads(body)
            obj = obj[0] if isinstance(obj, list) else obj
            if obj.get("resourceName") != expected:
                fault(f"{raw!r} on {where}: resourceName {obj.get('resourceName')!r}, not {expected!r}")
        form, headers = multipart("upload-file", "x", data)
        form = form.replace(b'filename="x"', b'filename="' + raw + b'"')
        st, _, body = srv.request("POST", "/rmeta/form/text", form, headers)
        if st != 200 or json.loads(body)[0].get("resourceName") != expected:
            fault(f"{raw!r} in a form: answered {st} {body[:120]!r}")


def check_refusals(srv, nondocs):
    for path in nondocs:
        data = open(path, "rb").read()
        st, _, body = srv.request("PUT", "/detect/stream", data)
        if st != 200 or body.strip() != b"application/octet-stream":
            fault(f"{path}: /detect/stream says {body!r} of a file that is not WordMARC")
        for method, where in (("PUT", "/tika"), ("PUT", "/rmeta/text"), ("PUT", "/meta")):
            st, _, body = srv.request(method, where, data)
            if st != 422 or body != b"":
                fault(f"{path}: {where} answered {st} with {len(body)} bytes, not an empty 422")
    cases = [
        ("PUT", "/tika", b"x", {"Accept": "image/png"}, 406),
        ("GET", "/no/such/path", None, {}, 404),
        ("PUT", "/no/such/path", b"x", {}, 404),
        ("DELETE", "/tika", None, {}, 405),
        ("PUT", "/version", b"x", {}, 405),
        ("POST", "/tika/form", b"x", {"Content-Type": "text/plain"}, 400),
        ("HEAD", "/version", None, {}, 200),
    ]
    for method, where, body, headers, want in cases:
        st, h, got = srv.request(method, where, body, headers)
        if st != want:
            fault(f"{method} {where} answered {st}, not {want}")
        if want == 405 and "PUT" not in h.get("Allow", "") and "GET" not in h.get("Allow", ""):
            fault(f"{method} {where}: a 405 without the methods it takes ({h.get('Allow')})")
        if method == "HEAD" and (got or h.get("Content-Length") != str(len(b"wmfilter-server 1.0.0\n"))):
            fault(f"HEAD {where} answered a body or no length: {h}")
    for path in ("/version", "/tika", "/health"):
        st, _, body = srv.request("GET", path)
        if st != 200 or not body:
            fault(f"GET {path} answered {st}")


def check_load(srv, doc, wmview_bin):
    data = open(doc, "rb").read()
    text = wmview(wmview_bin, "-f", "text", doc)

    def one(_):
        st, _, body = srv.request("PUT", "/tika", data, {"Accept": "text/plain"})
        return st == 200 and body == text

    with concurrent.futures.ThreadPoolExecutor(16) as pool:
        results = list(pool.map(one, range(200)))
    if not all(results):
        fault(f"of 200 requests 16 at a time, {results.count(False)} failed")


def main():
    args = sys.argv[1:]
    binary, wmview_bin = args[0], args[1]
    rest = args[2:]
    cut = rest.index("--not") if "--not" in rest else len(rest)
    docs, nondocs = rest[:cut], rest[cut + 1:]
    with tempfile.TemporaryDirectory() as scratch:
        xml = XmlCheck(scratch)
        srv = Server(binary, scratch, "--threads", "8")
        for d in docs:
            check_document(srv, wmview_bin, d, xml)
        check_names(srv, docs[0])
        check_refusals(srv, nondocs)
        check_load(srv, docs[0], wmview_bin)
        if srv.stop() != 0:
            fault("the server did not exit 0 after SIGTERM")
        if srv.leftovers():
            fault(f"temporary files left: {srv.leftovers()}")
        pages = xml.run()
    print(f"answers: {len(docs)} documents, {len(nondocs)} other files, {pages} XHTML pages read by xmllint")
    return report("answers")


if __name__ == "__main__":
    sys.exit(main())
