#!/usr/bin/env python3
"""wmfilter-server --forward, against a stand-in Tika server on loopback
that records every request it receives and answers with bytes of its own:

    check_forward.py SERVER WMVIEW PDF TEXT DOC.wm...

A PDF, a text file and /language/string reach the stand-in byte for byte
(method, target, fields but the hop-by-hop ones, body) and its answers come
back byte for byte; WordMARC files never reach it; /detect/stream asks it
for what the server does not know, and the listings show both servers. A
client can name no other server, smuggle no request past the framing and
pass no hop-by-hop field; an upstream that is down, silent or cut short
gives 502, 504 or a cut answer."""
import gzip
import hashlib
import http.client
import http.server
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import uuid

from server_harness import Server, fault, raw_exchange, report, statuses, wmview

# Every byte value, so that nothing on the way may treat the answer as text.
ANSWER = bytes(range(256)) * 4
HOP_BY_HOP = ("connection", "keep-alive", "proxy-connection", "proxy-authorization", "te", "trailer",
              "transfer-encoding", "upgrade", "x-secret-hop")
LISTINGS = {
    "/parsers": {"name": "stand-in.DefaultParser", "composite": True, "decorated": False,
                 "children": [{"name": "stand-in.PDFParser", "composite": False, "decorated": False}]},
    "/parsers/details": {"name": "stand-in.DefaultParser", "composite": True, "decorated": False,
                         "children": [{"name": "stand-in.PDFParser", "composite": False, "decorated": False,
                                       "supportedTypes": ["application/pdf"]}]},
    "/detectors": {"name": "stand-in.DefaultDetector", "composite": True,
                   "children": [{"name": "stand-in.MimeTypes", "composite": False}]},
    "/mime-types": {"application/pdf": {"alias": [], "supertype": "application/octet-stream",
                                        "parser": "stand-in.PDFParser"}},
}


class StandIn:
    """A Tika server in miniature: each request is recorded, then answered
    by its path (ANSWER and the body's digest, unless the path asks for
    something else)."""

    def __init__(self):
        self.received = []
        self.lock = threading.Lock()
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def handle_one(self):
                chunked = "chunked" in self.headers.get("Transfer-Encoding", "")
                length = int(self.headers.get("Content-Length", 0) or 0)
                body = self.rfile.read(length) if length else b""
                with outer.lock:
                    outer.received.append({"method": self.command, "target": self.path,
                                           "fields": [(k.lower(), v) for k, v in self.headers.items()],
                                           "body": body, "chunked": chunked})
                outer.answer(self, body)

            do_GET = do_PUT = do_POST = do_HEAD = do_DELETE = do_OPTIONS = handle_one

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def answer(self, h, body):
        path = h.path.split("?")[0]
        if path in LISTINGS:
            out = json.dumps(LISTINGS[path]).encode()
            self.respond(h, 200, [("Content-Type", "application/json")], out)
        elif path == "/detect/stream":
            self.respond(h, 200, [("Content-Type", "text/plain")], b"application/pdf" if body[:4] == b"%PDF" else b"text/plain")
        elif path == "/language/string":
            self.respond(h, 200, [("Content-Type", "text/plain")], b"fr")
        elif path == "/chunked":
            # A large answer in chunks of odd sizes, one after another.
            h.send_response_only(200)
            h.send_header("Content-Type", "application/octet-stream")
            h.send_header("Transfer-Encoding", "chunked")
            h.end_headers()
            for i in range(3 * 1024):
                part = ANSWER[: 700 + i % 300]
                h.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
            h.wfile.write(b"0\r\nX-Trailer: t\r\n\r\n")
        elif path == "/short":
            h.send_response_only(200)
            h.send_header("Content-Length", "100000")
            h.end_headers()
            h.wfile.write(ANSWER[:1000])
            h.close_connection = True
        else:
            fields = [("Content-Type", "application/x-stand-in"), ("X-Stand-In", "yes"),
                      ("X-Body-Digest", hashlib.sha256(body).hexdigest()),
                      ("Connection", "X-Secret-Hop"), ("X-Secret-Hop", "never passed on"),
                      ("Keep-Alive", "timeout=5")]
            self.respond(h, 200, fields, ANSWER, length=1234 if h.command == "HEAD" else None)

    @staticmethod
    def respond(h, status, fields, body, length=None):
        h.send_response_only(status)
        for k, v in fields:
            h.send_header(k, v)
        h.send_header("Content-Length", str(len(body) if length is None else length))
        h.end_headers()
        if h.command != "HEAD":
            h.wfile.write(body)

    def taken(self):
        with self.lock:
            got, self.received = self.received, []
        return got

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def fields_of(record):
    return {k for k, _ in record["fields"]}


def value(record, name):
    return next((v for k, v in record["fields"] if k == name), None)


def check_passed_on(srv, up, what, method, path, body, headers, want_body=None):
    """One request that goes on: the stand-in gets it whole, the client its
    answer whole."""
    st, h, got = srv.request(method, path, body, headers)
    records = up.taken()
    if len(records) != 1:
        fault(f"{what}: the stand-in got {len(records)} requests, not one")
        return None
    r = records[0]
    sent = want_body if want_body is not None else (body or b"")
    if r["method"] != method or r["target"] != path or r["body"] != sent or r["chunked"]:
        fault(f"{what}: the stand-in got {r['method']} {r['target']} with {len(r['body'])} bytes "
              f"(chunked {r['chunked']}), not {method} {path} with {len(sent)}")
    if value(r, "host") != f"127.0.0.1:{up.port}" or not (value(r, "via") or "").startswith("1.1 wmfilter-server"):
        fault(f"{what}: Host {value(r, 'host')}, Via {value(r, 'via')}")
    for k, v in headers.items():
        if k.lower() in HOP_BY_HOP or k.lower() in ("content-encoding", "filename", "fileurl", "expect"):
            continue
        if value(r, k.lower()) != v:
            fault(f"{what}: the field {k} reached the stand-in as {value(r, k.lower())!r}, not {v!r}")
    leaked = fields_of(r) & (set(HOP_BY_HOP) - {"connection"}) | ({"fileurl", "expect"} & fields_of(r))
    if leaked or value(r, "connection") != "close":
        fault(f"{what}: hop-by-hop fields reached the stand-in: {leaked}, Connection {value(r, 'connection')}")
    if st != 200 or (path not in ("/language/string",) and got != ANSWER):
        fault(f"{what}: the client got {st} with {len(got)} bytes, not the stand-in's answer")
    if path != "/language/string" and (h.get("X-Stand-In") != "yes" or "X-Secret-Hop" in h or "Keep-Alive" in h):
        fault(f"{what}: the answer's fields came back as {sorted(h)}")
    return r


def check_files_pass(srv, up, pdf, note):
    secret_hops = {"Connection": "X-Secret-Hop", "X-Secret-Hop": "1", "Keep-Alive": "300", "TE": "trailers",
                   "Upgrade": "h2c", "Proxy-Authorization": "Basic eDp5", "Proxy-Connection": "keep-alive",
                   "fileUrl": "http://127.0.0.1:9/secret"}
    check_passed_on(srv, up, "a PDF on /tika", "PUT", "/tika", pdf,
                    {"Accept": "text/plain", "Content-Disposition": "attachment; filename=letter.pdf",
                     "X-Custom": "kept", **secret_hops})
    check_passed_on(srv, up, "a text file on /rmeta/text", "PUT", "/rmeta/text", note,
                    {"Content-Type": "text/plain", "X-Tika-OCRskipOcr": "true"})
    check_passed_on(srv, up, "a gzip text file", "PUT", "/tika", gzip.compress(note),
                    {"Content-Encoding": "gzip"}, want_body=note)
    check_passed_on(srv, up, "a PDF with 100-continue", "PUT", "/meta", pdf,
                    {"Expect": "100-continue", "Accept": "application/json"})
    # An Accept this server cannot answer in: another server may.
    check_passed_on(srv, up, "a PDF as RDF", "PUT", "/meta", pdf, {"Accept": "application/rdf+xml"})
    boundary = uuid.uuid4().hex
    form = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"l.pdf\"\r\n\r\n".encode()
            + pdf + f"\r\n--{boundary}\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\ny\r\n--{boundary}--\r\n".encode())
    r = check_passed_on(srv, up, "a PDF in a form", "POST", "/rmeta/form/text", form,
                        {"Content-Type": f"multipart/form-data; boundary={boundary}"})
    st, _, got = srv.request("PUT", "/language/string", "Ceci est un texte".encode(), {"Content-Type": "text/plain"})
    records = up.taken()
    if st != 200 or got != b"fr" or len(records) != 1 or records[0]["body"] != "Ceci est un texte".encode():
        fault(f"/language/string: {st} {got!r}, the stand-in got {[x['body'] for x in records]}")
    st, h, got = srv.request("PUT", "/detect/stream", pdf)
    if st != 200 or got != b"application/pdf" or len(up.taken()) != 1:
        fault(f"/detect/stream of a PDF is not the stand-in's answer: {st} {got!r}")
    for method, path in (("GET", "/translate/all"), ("DELETE", "/tika"), ("OPTIONS", "/rmeta"), ("GET", "/x?y=%20")):
        st, _, got = srv.request(method, path)
        records = up.taken()
        if st != 200 or got != ANSWER or [(x["method"], x["target"]) for x in records] != [(method, path)]:
            fault(f"{method} {path}, which this server does not serve, did not go on: {st}")


def check_documents_stay(srv, up, wmview_bin, docs):
    for path in docs:
        data = open(path, "rb").read()
        text = wmview(wmview_bin, "-f", "text", path)
        st, _, got = srv.request("PUT", "/tika", data, {"Accept": "text/plain"})
        if st != 200 or got != text:
            fault(f"{path}: /tika gave {st}, not wmview's text")
        for method, where in (("PUT", "/rmeta/text"), ("PUT", "/meta"), ("PUT", "/detect/stream"),
                              ("PUT", "/unpack"), ("PUT", "/unpack/all")):
            st, _, got = srv.request(method, where, data)
            if st not in (200, 204) or (where == "/detect/stream" and got != b"application/x-wordmarc"):
                fault(f"{path}: {where} answered {st} {got[:40]!r}")
        boundary = uuid.uuid4().hex
        form = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"d.wm\"\r\n\r\n".encode()
                + data + f"\r\n--{boundary}--\r\n".encode())
        st, _, _ = srv.request("POST", "/tika/form", form, {"Content-Type": f"multipart/form-data; boundary={boundary}"})
        if st != 200:
            fault(f"{path}: /tika/form answered {st}")
        st, _, _ = srv.request("PUT", "/meta", data, {"Accept": "application/rdf+xml"})
        if st != 406:
            fault(f"{path}: a WordMARC document in a type the server cannot make got {st}, not 406")
    reached = up.taken()
    if reached:
        fault(f"WordMARC documents reached the stand-in: {[(r['method'], r['target']) for r in reached]}")


def check_listings(srv, up):
    for path, theirs in LISTINGS.items():
        st, _, body = srv.request("GET", path, headers={"Accept": "application/json"})
        data = json.loads(body) if st == 200 else {}
        if path == "/mime-types":
            both = "application/pdf" in data and "application/x-wordmarc" in data
        else:
            names = json.dumps(data)
            both = theirs["name"] in names and '"wmfilter"' in names
        if not both:
            fault(f"{path} does not show both servers: {st} {body[:200]!r}")
        for accept in ("text/plain", "text/html"):
            st, _, page = srv.request("GET", path, headers={"Accept": accept})
            mark = b"application/pdf" if path == "/mime-types" else theirs["name"].encode()
            if st != 200 or mark not in page or b"wmfilter" not in page:
                fault(f"{path} as {accept} does not show both: {page[:120]!r}")
    requested = [(r["method"], r["target"], value(r, "accept")) for r in up.taken()]
    if any(a != "application/json" for _, _, a in requested):
        fault(f"the listings asked the stand-in for {requested}")


def check_framing(srv, up):
    """The client's framing stays with this server: what a request smuggles
    never reaches the stand-in as a request, and the target's absolute form
    names no other server."""
    smuggled = (b"POST /language/string HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n"
                b"0\r\n\r\nGET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n")
    with srv.connect() as s:
        got = raw_exchange(s, smuggled, timeout=5)
    if statuses(got) != [400] or up.taken():
        fault(f"a request framed two ways: {statuses(got)}, and the stand-in got something")
    with srv.connect() as s:
        got = raw_exchange(s, b"PUT /language/string HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"
                              b"PUT /language/string HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nConnection: close\r\n\r\nbye",
                           timeout=10)
    bodies = [r["body"] for r in up.taken()]
    if statuses(got) != [200, 200] or bodies != [b"hello", b"bye"]:
        fault(f"two pipelined requests went on as {bodies} ({statuses(got)})")
    with srv.connect() as s:
        got = raw_exchange(s, b"CONNECT 127.0.0.1:22 HTTP/1.1\r\nHost: 127.0.0.1:22\r\n\r\n", timeout=5)
    if statuses(got) != [400] or up.taken():
        fault(f"CONNECT answered {statuses(got)}, and the stand-in got something")
    with srv.connect() as s:
        got = raw_exchange(s, b"GET http://203.0.113.7:8080/language/x?q=1 HTTP/1.1\r\nHost: 203.0.113.7:8080\r\n"
                              b"Connection: close\r\n\r\n", timeout=10)
    records = up.taken()
    if statuses(got) != [200] or [(r["target"], value(r, "host")) for r in records] != [
            ("/language/x?q=1", f"127.0.0.1:{up.port}")]:
        fault(f"a target naming another server went to {[(r['target'], value(r, 'host')) for r in records]}")


def check_answers_relayed(srv, up):
    want = b"".join(ANSWER[: 700 + i % 300] for i in range(3 * 1024))
    st, h, got = srv.request("GET", "/chunked")
    if st != 200 or got != want or "X-Trailer" in h:
        fault(f"a chunked answer of {len(want)} bytes came back as {st} with {len(got)}")
    with srv.connect() as s:
        got = raw_exchange(s, b"GET /chunked HTTP/1.0\r\n\r\n", timeout=30)
    head, _, body = got.partition(b"\r\n\r\n")
    if statuses(got) != [200] or body != want or b"chunked" in head.lower():
        fault(f"the chunked answer to HTTP/1.0: {statuses(got)}, {len(body)} bytes")
    # HEAD: the upstream's length and no body, and the connection goes on.
    c = http.client.HTTPConnection("127.0.0.1", srv.port, timeout=30)
    try:
        c.request("HEAD", "/anything")
        r = c.getresponse()
        first = (r.status, r.getheader("Content-Length"), r.read(), r.will_close)
        sock = c.sock
        c.request("GET", "/version")
        r = c.getresponse()
        second = (r.status, r.read(), c.sock is sock)
    finally:
        c.close()
    if first != (200, "1234", b"", False) or second[0] != 200 or not second[2]:
        fault(f"HEAD passed on: {first}, then {second}")
    c = http.client.HTTPConnection("127.0.0.1", srv.port, timeout=30)
    try:
        c.request("GET", "/short")
        r = c.getresponse()
        r.read()
        fault("an answer the stand-in cut short came back whole")
    except (http.client.IncompleteRead, ConnectionError):
        pass
    finally:
        c.close()
    up.taken()


def check_upstream_failures(binary, scratch, pdf, doc):
    dead = socket.socket()
    dead.bind(("127.0.0.1", 0))
    dead_port = dead.getsockname()[1]
    dead.close()
    srv = Server(binary, scratch, "--forward", f"http://127.0.0.1:{dead_port}")
    for method, path, body in (("PUT", "/tika", pdf), ("GET", "/parsers", None), ("PUT", "/language/string", b"x")):
        st, _, got = srv.request(method, path, body)
        if st != 502 or got:
            fault(f"{path} with the upstream down: {st} {got[:60]!r}, not an empty 502")
    st, _, got = srv.request("PUT", "/tika", doc, {"Accept": "text/plain"})
    if st != 200:
        fault(f"a WordMARC document with the upstream down: {st}")
    srv.stop()
    if "connection refused" not in srv.log_text():
        fault("the log does not say why the upstream could not be reached")
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(8)
    srv = Server(binary, scratch, "--forward", f"http://127.0.0.1:{silent.getsockname()[1]}", "--forward-timeout", "1")
    st, _, got = srv.request("PUT", "/tika", pdf)
    if st != 504 or got:
        fault(f"an upstream that never answers: {st}, not an empty 504")
    srv.stop()
    silent.close()


def check_loop(binary, scratch, pdf):
    """--forward naming this very server: the request comes round once, and
    then gets 508 instead of going round until every thread waits."""
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    srv = Server(binary, scratch, "--threads", "2", "--forward", f"http://127.0.0.1:{port}", listen=f"127.0.0.1:{port}")
    statuses_seen = [srv.request("PUT", "/tika", pdf, timeout=30)[0] for _ in range(3)]
    if statuses_seen != [508, 508, 508]:
        fault(f"a forward to itself answered {statuses_seen}, not 508")
    srv.stop()
    if "came back" not in srv.log_text():
        fault("the log does not say that the forward came back")


def check_bad_urls(binary, scratch):
    for url in ("https://127.0.0.1:9998", "http://127.0.0.1", "http://user@127.0.0.1:9998",
                "http://127.0.0.1:9998/tika", "ftp://127.0.0.1:9998", "http://127.0.0.1:99999", "127.0.0.1:9998"):
        r = subprocess.run([binary, "--listen", "127.0.0.1:0", "--forward", url], capture_output=True, timeout=30,
                           env=dict(os.environ, TMPDIR=scratch))
        lines = r.stderr.decode().splitlines()
        if r.returncode != 2 or len(lines) != 1 or url not in lines[0]:
            fault(f"--forward {url}: status {r.returncode}, {lines}")


def main():
    binary, wmview_bin, pdf_path, note_path, *docs = sys.argv[1:]
    pdf = open(pdf_path, "rb").read()
    note = open(note_path, "rb").read()
    up = StandIn()
    with tempfile.TemporaryDirectory() as scratch:
        srv = Server(binary, scratch, "--threads", "4", "--forward", f"http://127.0.0.1:{up.port}/")
        check_files_pass(srv, up, pdf, note)
        check_documents_stay(srv, up, wmview_bin, docs)
        check_listings(srv, up)
        check_framing(srv, up)
        check_answers_relayed(srv, up)
        if srv.stop() != 0:
            fault("the server did not exit 0 after SIGTERM")
        if srv.leftovers():
            fault(f"temporary files left: {srv.leftovers()}")
        check_upstream_failures(binary, scratch, pdf, open(docs[0], "rb").read())
        check_loop(binary, scratch, pdf)
        check_bad_urls(binary, scratch)
    up.close()
    return report("forward")


if __name__ == "__main__":
    sys.exit(main())
