#!/usr/bin/env python3
"""wmfilter-server's API as the Tika server's clients call it, through HTTP
with Python's standard library:

    check_tika_api.py SERVER WMVIEW DOC.wm...

The welcome page and the listings in their three shapes; forms whatever
their part's name; every content handler under /tika and /rmeta, by PUT
and by form; /unpack and /unpack/all as zip and tar; /meta/KEY as bare
text; Accept with q-values and names in any case; Content-Disposition as
RFC 6266 and the clients read it; writeLimit; a document cut short. Every
XHTML answer is read by xmllint."""
import csv
import io
import json
import os
import subprocess
import sys
import tarfile
import tempfile
import uuid
import zipfile

from server_harness import Server, fault, report, wmview

OBJECT, ARRAY, TEXT = "object", "array", "text"


def form(data, name="upload", filename="doc.wm", before=b"", after=b"", disposition=None):
    """A multipart/form-data body whose first part holds `data`; `before` is
    a preamble, `after` more parts and an epilogue."""
    boundary = uuid.uuid4().hex
    disposition = disposition or f'form-data; name="{name}"; filename="{filename}"'.encode()
    body = (before + f"--{boundary}\r\n".encode() + b"Content-Disposition: " + disposition + b"\r\n"
            b"Content-Type: application/octet-stream\r\n\r\n" + data + f"\r\n--{boundary}".encode()
            + after.replace(b"BOUNDARY", boundary.encode()) + b"--\r\nepilogue\r\n")
    return body, {"Content-Type": f"multipart/form-data; boundary={boundary}"}


def xml_well_formed(what, page):
    with tempfile.NamedTemporaryFile(suffix=".xhtml") as f:
        f.write(page)
        f.flush()
        r = subprocess.run(["xmllint", "--noout", f.name], capture_output=True, timeout=60)
    if r.returncode != 0:
        fault(f"{what}: xmllint refuses it: {r.stderr[:200]!r}")


class Doc:
    def __init__(self, wmview_bin, path):
        self.path = path
        self.name = os.path.basename(path)
        self.data = open(path, "rb").read()
        self.text = wmview(wmview_bin, "-f", "text", path).decode()


def check_welcome(srv):
    st, h, body = srv.request("GET", "/")
    if st != 200 or not h.get("Content-Type", "").startswith("text/html") or b"PUT /tika" not in body:
        fault(f"GET / answered {st} {h.get('Content-Type')} {body[:80]!r}")
    else:
        xml_well_formed("GET /", body)
    st, h, body = srv.request("GET", "/", headers={"Accept": "text/plain"})
    if st != 200 or not h.get("Content-Type", "").startswith("text/plain") or b"PUT /rmeta" not in body:
        fault(f"GET / as text answered {st} {body[:80]!r}")


def tree_names(node):
    names = [node.get("name")]
    for child in node.get("children", []):
        names += tree_names(child)
    return names


def check_listings(srv):
    for path in ("/mime-types", "/detectors", "/parsers", "/parsers/details"):
        st, h, body = srv.request("GET", path, headers={"Accept": "application/json"})
        if st != 200 or h.get("Content-Type") != "application/json":
            fault(f"GET {path} as JSON answered {st} {h.get('Content-Type')}")
            continue
        data = json.loads(body)
        if path == "/mime-types":
            entry = data.get("application/x-wordmarc", {})
            if entry.get("parser") != "wmfilter" or not isinstance(entry.get("alias"), list):
                fault(f"/mime-types lacks application/x-wordmarc as Tika's shape has it: {data}")
        else:
            if not data.get("composite") or "wmfilter" not in tree_names(data):
                fault(f"{path} is not a tree holding wmfilter: {data}")
            if path == "/parsers/details":
                leaf = next((c for c in data.get("children", []) if c.get("name") == "wmfilter"), {})
                if leaf.get("supportedTypes") != ["application/x-wordmarc"]:
                    fault(f"/parsers/details does not list the type wmfilter reads: {leaf}")
        for accept, marker in (("text/html", b"<html"), ("text/plain", b"wmfilter"), (None, b"<html")):
            st, h, page = srv.request("GET", path, headers={"Accept": accept} if accept else {})
            want = accept or "text/html"
            if st != 200 or not h.get("Content-Type", "").startswith(want) or marker not in page:
                fault(f"GET {path} as {want} answered {st} {h.get('Content-Type')} {page[:60]!r}")
            elif want == "text/html":
                xml_well_formed(f"GET {path}", page)
        if path == "/mime-types" and b"application/x-wordmarc" not in srv.request(
                "GET", path, headers={"Accept": "text/plain"})[2]:
            fault("/mime-types as text does not name application/x-wordmarc")


def check_forms(srv, doc):
    """The first part holds the file, whatever the field is called, and the
    document read is exactly that part's bytes."""
    second = b"\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nnot the file\r\n--BOUNDARY"
    cases = [
        ("upload", b"", b""),
        ("upload-file", b"", b""),
        ("file", b"a preamble\r\n", b""),
        ("x", b"", second),
    ]
    for name, before, after in cases:
        body, headers = form(doc.data, name, doc.name, before, after)
        st, _, got = srv.request("POST", "/tika/form", body, {"Accept": "text/plain", **headers})
        if st != 200 or got.decode() != doc.text:
            fault(f"a form whose part is {name!r} gave {st}, not the text")
        st, _, got = srv.request("POST", "/meta/form", body, {"Accept": "application/json", **headers})
        meta = json.loads(got) if st == 200 else {}
        if meta.get("resourceName") != doc.name or meta.get("Content-Length") != str(len(doc.data)):
            fault(f"a form whose part is {name!r}: resourceName and length {meta.get('resourceName')} "
                  f"{meta.get('Content-Length')}, not {doc.name} {len(doc.data)}")
    # A field before the file: the first part is taken, as the Tika server takes it.
    body, headers = form(b"just words", "comment", "note.txt",
                         after=b"\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"d.wm\"\r\n\r\n"
                         + doc.data + b"\r\n--BOUNDARY")
    st, _, _ = srv.request("POST", "/tika/form", body, headers)
    if st != 422:
        fault(f"a form whose first part is not WordMARC answered {st}, not 422")


HANDLERS = [
    # path, form, shape, content: "text", "xhtml" or None
    ("/tika/text", False, OBJECT, "text"),
    ("/tika/body", False, OBJECT, "text"),
    ("/tika/html", False, OBJECT, "xhtml"),
    ("/tika/xml", False, OBJECT, "xhtml"),
    ("/tika/json", False, OBJECT, "xhtml"),
    ("/tika/ignore", False, OBJECT, None),
    ("/tika/main", False, TEXT, "text"),
    ("/rmeta", False, ARRAY, "xhtml"),
    ("/rmeta/text", False, ARRAY, "text"),
    ("/rmeta/html", False, ARRAY, "xhtml"),
    ("/rmeta/xml", False, ARRAY, "xhtml"),
    ("/rmeta/body", False, ARRAY, "text"),
    ("/rmeta/ignore", False, ARRAY, None),
]


def check_handlers(srv, doc):
    cases = HANDLERS + [(p.replace("/tika", "/tika/form", 1).replace("/rmeta", "/rmeta/form", 1), True, s, c)
                        for p, _, s, c in HANDLERS]
    for path, is_form, shape, content in cases:
        if is_form:
            body, headers = form(doc.data, "upload", doc.name)
            st, h, got = srv.request("POST", path, body, headers)
        else:
            st, h, got = srv.request("PUT", path, doc.data, {"Content-Disposition": f"attachment; filename={doc.name}"})
        if st != 200:
            fault(f"{path} answered {st}")
            continue
        if shape == TEXT:
            if not h.get("Content-Type", "").startswith("text/plain") or got.decode() != doc.text:
                fault(f"{path} is not the text as text/plain ({h.get('Content-Type')})")
            continue
        obj = json.loads(got)
        if shape == ARRAY:
            if not (isinstance(obj, list) and len(obj) == 1):
                fault(f"{path} is not an array of one object")
                continue
            obj = obj[0]
        if not isinstance(obj, dict) or obj.get("resourceName") != doc.name or "wordmarc:paragraphs" not in obj:
            fault(f"{path} is not the metadata object: {str(obj)[:120]}")
            continue
        got_content = obj.get("X-TIKA:content")
        if content is None and got_content is not None:
            fault(f"{path} carries content it should not")
        if content == "text" and got_content != doc.text:
            fault(f"{path}'s content is not the text")
        if content == "xhtml":
            if not (got_content or "").startswith("<?xml") or 'xmlns="http://www.w3.org/1999/xhtml"' not in got_content:
                fault(f"{path}'s content is not XHTML: {(got_content or '')[:60]!r}")
            else:
                xml_well_formed(path, got_content.encode())


def check_unpack(srv, doc):
    st, h, body = srv.request("PUT", "/unpack", doc.data)
    if st != 204 or body or "Content-Length" in h:
        fault(f"/unpack of a document that embeds nothing answered {st} {h} {body[:40]!r}")
    named = {"Content-Disposition": f"attachment; filename={doc.name}"}
    for accept, want in ((None, "application/zip"), ("application/zip", "application/zip"),
                         ("application/x-tar", "application/x-tar")):
        st, h, body = srv.request("PUT", "/unpack/all", doc.data, {**named, **({"Accept": accept} if accept else {})})
        if st != 200 or h.get("Content-Type") != want:
            fault(f"/unpack/all as {accept} answered {st} {h.get('Content-Type')}")
            continue
        try:
            if want == "application/zip":
                with zipfile.ZipFile(io.BytesIO(body)) as z:
                    if z.testzip() is not None:
                        raise ValueError("a CRC does not match")
                    entries = {n: z.read(n) for n in z.namelist()}
            else:
                with tarfile.open(fileobj=io.BytesIO(body)) as t:
                    entries = {m.name: t.extractfile(m).read() for m in t.getmembers()}
        except (zipfile.BadZipFile, tarfile.TarError, ValueError) as e:
            fault(f"/unpack/all as {want} is not an archive: {e}")
            continue
        if sorted(entries) != ["__METADATA__", "__TEXT__"]:
            fault(f"/unpack/all as {want} holds {sorted(entries)}")
            continue
        meta = dict(csv.reader(io.StringIO(entries["__METADATA__"].decode())))
        if entries["__TEXT__"].decode() != doc.text or meta.get("resourceName") != doc.name:
            fault(f"/unpack/all as {want}: __TEXT__ is not the text, or __METADATA__ lacks the name: {meta}")


def check_meta_key(srv, doc):
    cases = [
        ("text/plain", "text/plain", lambda b: b.decode() == doc.name),
        ("application/json", "application/json", lambda b: json.loads(b) == {"resourceName": doc.name}),
        (None, "text/csv", lambda b: b.decode().strip() == f'"resourceName","{doc.name}"'),
    ]
    named = {"Content-Disposition": f"attachment; filename={doc.name}"}
    for accept, want, right in cases:
        st, h, body = srv.request("PUT", "/meta/resourceName", doc.data,
                                  {**named, **({"Accept": accept} if accept else {})})
        if st != 200 or not h.get("Content-Type", "").startswith(want) or not right(body):
            fault(f"/meta/resourceName as {accept} answered {st} {h.get('Content-Type')} {body!r}")
    st, _, _ = srv.request("PUT", "/meta/no-such-key", doc.data, {"Accept": "text/plain"})
    if st != 404:
        fault(f"/meta/no-such-key answered {st}, not 404")


def check_negotiation(srv, doc):
    cases = [
        ("text/plain;q=0.5, text/html", "text/html"),
        ("TEXT/HTML", "text/html"),
        ("Application/JSON", "application/json"),
        ("text/html;q=0, text/plain", "text/plain"),
        ("text/*;q=0.3, text/xml;q=0.7, */*;q=0.5", "text/xml"),
        ("*/*;q=0.1, application/xml", "application/xml"),
        ("text/*", "text/plain"),
        ("text/html;q=2, application/json", "application/json"),  # a q past 1 is no q
        ("image/png", None),
        ("text/plain;q=0", None),
    ]
    for accept, want in cases:
        st, h, _ = srv.request("PUT", "/tika", doc.data, {"Accept": accept})
        got = h.get("Content-Type", "").split(";")[0] if st == 200 else None
        if (want is None and st != 406) or (want is not None and got != want):
            fault(f"Accept: {accept} answered {st} {got}, not {want or 406}")
    for method, path, allow in (("DELETE", "/tika", "PUT"), ("GET", "/meta", "PUT"), ("POST", "/tika", "PUT"),
                                ("PUT", "/parsers", "GET"), ("POST", "/rmeta/text", "PUT")):
        st, h, _ = srv.request(method, path, b"x" if method != "GET" else None)
        if st != 405 or allow not in h.get("Allow", ""):
            fault(f"{method} {path} answered {st} Allow: {h.get('Allow')}, not 405 with {allow}")


def check_file_names(srv, doc):
    """The name the metadata gives, for each way a client names the file."""
    cases = [
        ({"Content-Disposition": r'attachment; filename="say \"hi\".wm"'}, 'say "hi".wm'),
        ({"Content-Disposition": "attachment; filename*=UTF-8''caf%C3%A9.wm"}, "caf\u00e9.wm"),
        ({"Content-Disposition": "attachment; filename*=iso-8859-1'en'caf%E9.wm"}, "caf\u00e9.wm"),
        ({"Content-Disposition": "attachment; filename=\"plain.wm\"; filename*=UTF-8''fancy%E2%80%94.wm"},
         "fancy\u2014.wm"),
        ({"Content-Disposition": "attachment; filename*=KOI8-R''x.wm; filename=fallback.wm"}, "fallback.wm"),
        ({"Content-Disposition": r"attachment; filename=b'caf\xc3\xa9.wm'"}, "caf\u00e9.wm"),
        ({"Content-Disposition": "attachment; filename=b\"it's.wm\""}, "it's.wm"),
        ({"Content-Disposition": "attachment; filename=bare.wm"}, "bare.wm"),
        ({"File-Name": "from-the-field.wm"}, "from-the-field.wm"),
        ({"Content-Disposition": "attachment; filename=first.wm", "File-Name": "second.wm"}, "first.wm"),
        ({"Content-Disposition": "attachment"}, None),
    ]
    for headers, want in cases:
        st, _, body = srv.request("PUT", "/meta", doc.data, {"Accept": "application/json", **headers})
        got = json.loads(body).get("resourceName") if st == 200 else "(no answer)"
        if got != want:
            fault(f"{headers}: resourceName {got!r}, not {want!r}")
    body, headers = form(doc.data, disposition=b"form-data; name=\"upload\"; filename*=UTF-8''%C3%BC.wm")
    st, _, got = srv.request("POST", "/meta/form", body, {"Accept": "application/json", **headers})
    if st != 200 or json.loads(got).get("resourceName") != "\u00fc.wm":
        fault(f"a form part's filename* gave {st} {got[:100]!r}")


def check_write_limit(srv, doc):
    """Cut at so many characters (code points, never inside one), with the
    key that says so; the XHTML still XML."""
    n = len(doc.text)
    for limit in (0, 1, 7, n - 1, n, n + 5):
        st, _, body = srv.request("PUT", "/tika", doc.data, {"Accept": "text/plain", "writeLimit": str(limit)})
        if st != 200 or body.decode() != doc.text[:limit]:
            fault(f"writeLimit {limit} of {n}: /tika gave {st} {len(body.decode(errors='replace'))} characters")
        st, _, body = srv.request("PUT", "/rmeta/text", doc.data, {"writeLimit": str(limit)})
        obj = json.loads(body)[0] if st == 200 else {}
        reached = obj.get("X-TIKA:EXCEPTION:write_limit_reached")
        if obj.get("X-TIKA:content") != doc.text[:limit] or (reached == "true") != (limit < n):
            fault(f"writeLimit {limit} of {n}: /rmeta/text gave {len(obj.get('X-TIKA:content', ''))} "
                  f"characters, write_limit_reached {reached}")
    for accept in ("application/xhtml+xml", "text/html"):
        st, _, body = srv.request("PUT", "/tika", doc.data, {"Accept": accept, "writeLimit": "40"})
        if st != 200:
            fault(f"writeLimit as {accept} answered {st}")
            continue
        xml_well_formed(f"writeLimit 40 as {accept}", body)
    st, _, body = srv.request("PUT", "/rmeta", doc.data, {"writeLimit": "40"})
    obj = json.loads(body)[0] if st == 200 else {}
    if obj.get("X-TIKA:EXCEPTION:write_limit_reached") != "true":
        fault("writeLimit 40 on /rmeta: no write_limit_reached")
    else:
        xml_well_formed("writeLimit 40 on /rmeta", obj["X-TIKA:content"].encode())
    st, _, body = srv.request("PUT", "/tika", doc.data, {"Accept": "text/plain", "writeLimit": "-1"})
    if st != 200 or body.decode() != doc.text:
        fault(f"writeLimit -1 is not the whole text ({st})")
    for bad in ("ten", "-5", "1e3"):
        st, _, _ = srv.request("PUT", "/tika", doc.data, {"writeLimit": bad})
        if st != 400:
            fault(f"writeLimit {bad!r} answered {st}, not 400")


def check_cut_document(srv, doc):
    cut = doc.data[:500]
    st, _, body = srv.request("PUT", "/meta", cut, {"Accept": "application/json"})
    meta = json.loads(body) if st == 200 else {}
    if meta.get("wordmarc:damaged") != "true" or not meta.get("X-TIKA:EXCEPTION:warn"):
        fault(f"a document cut short lacks the warning key: {meta}")
    st, _, body = srv.request("PUT", "/meta", doc.data, {"Accept": "application/json"})
    if "X-TIKA:EXCEPTION:warn" in json.loads(body):
        fault("a whole document carries a warning")


def main():
    binary, wmview_bin, *paths = sys.argv[1:]
    docs = [Doc(wmview_bin, p) for p in paths]
    # The first document is ASCII, another has characters beyond it.
    wide = next((d for d in docs if any(ord(c) > 127 for c in d.text)), docs[0])
    with tempfile.TemporaryDirectory() as scratch:
        srv = Server(binary, scratch, "--threads", "4")
        check_welcome(srv)
        check_listings(srv)
        check_forms(srv, docs[0])
        check_handlers(srv, docs[0])
        for d in docs:
            check_unpack(srv, d)
        check_meta_key(srv, docs[0])
        check_negotiation(srv, docs[0])
        check_file_names(srv, docs[0])
        check_write_limit(srv, docs[0])
        check_write_limit(srv, wide)
        check_cut_document(srv, docs[0])
        if srv.stop() != 0:
            fault("the server did not exit 0 after SIGTERM")
    return report("tika api")


if __name__ == "__main__":
    sys.exit(main())
