#!/usr/bin/env python3
"""wmfilter-server's HTTP as RFC 9112 reads it, through raw sockets:

    check_http.py SERVER WMVIEW DOC.wm BIG.wm

Requests whose framing two readers could read two ways are refused and
their connection closed, so that the bytes behind them (here always a
second request, smuggled) are never answered; unknown codings, broken
bodies and heads past the limits get their status; the forms that are
right (two gzip layers, 100-continue, pipelining, HTTP/1.0, chunk
extensions and trailers) are answered with wmview's text."""
import gzip
import sys
import zlib

from server_harness import Server, closed_by_server, fault, raw_exchange, read_response, run_checks, statuses

SMUGGLED = b"GET /version HTTP/1.1\r\nHost: x\r\n\r\n"


def put(path, body, *fields, version=b"HTTP/1.1", length=True):
    head = b"PUT " + path + b" " + version + b"\r\nHost: x\r\n" + b"".join(f + b"\r\n" for f in fields)
    if length:
        head += b"Content-Length: %d\r\n" % len(body)
    return head + b"\r\n" + body


def refusals(doc):
    gz = gzip.compress(doc)
    many = b"".join(b"X-%d: v\r\n" % i for i in range(101))
    part_fields = b"".join(b"X-%d: v\r\n" % i for i in range(101))
    form = (b"--b\r\nContent-Disposition: form-data; name=\"upload-file\"; filename=\"a.wm\"\r\n" + part_fields
            + b"\r\n" + doc + b"\r\n--b--\r\n")
    # name, request (a smuggled request behind it where the framing is in
    # doubt), the one status expected
    return [
        ("two Content-Length", b"PUT /detect/stream HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n"
         b"Content-Length: %d\r\n\r\n" % len(SMUGGLED) + SMUGGLED, 400),
        ("two equal Content-Length", b"PUT /detect/stream HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n"
         b"Content-Length: 3\r\n\r\nabc" + SMUGGLED, 400),
        ("a Content-Length list", put(b"/detect/stream", b"abc", b"Content-Length: 3, 3", length=False), 400),
        ("Content-Length beside chunked", b"PUT /detect/stream HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n"
         b"Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + SMUGGLED, 400),
        ("a transfer coding before chunked", put(b"/tika", b"0\r\n\r\n", b"Transfer-Encoding: gzip, chunked",
                                                 length=False) + SMUGGLED, 501),
        ("chunked not last", put(b"/tika", b"0\r\n\r\n", b"Transfer-Encoding: chunked, gzip", length=False)
         + SMUGGLED, 400),
        ("chunked in HTTP/1.0", put(b"/tika", b"0\r\n\r\n", b"Transfer-Encoding: chunked", version=b"HTTP/1.0",
                                    length=False) + SMUGGLED, 400),
        ("a bad chunk size", put(b"/tika", b"zz\r\nabc\r\n0\r\n\r\n", b"Transfer-Encoding: chunked",
                                 length=False) + SMUGGLED, 400),
        ("a chunk without its CRLF", put(b"/tika", b"3\r\nabcX\r\n0\r\n\r\n", b"Transfer-Encoding: chunked",
                                         length=False) + SMUGGLED, 400),
        ("an unknown Content-Encoding", put(b"/tika", gz, b"Content-Encoding: br") + SMUGGLED, 415),
        ("a gzip body cut short", put(b"/tika", gz[:len(gz) // 2], b"Content-Encoding: gzip") + SMUGGLED, 400),
        ("bytes after a deflate body", put(b"/tika", zlib.compress(doc) + b"junk", b"Content-Encoding: deflate")
         + SMUGGLED, 400),
        ("five coding layers", put(b"/tika", gz, b"Content-Encoding: gzip, gzip, gzip, gzip, gzip") + SMUGGLED, 415),
        ("an Expect other than 100-continue", put(b"/tika", doc, b"Expect: something-else") + SMUGGLED, 417),
        ("no Host", b"GET /version HTTP/1.1\r\n\r\n", 400),
        ("two Host fields", b"GET /version HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400),
        ("HTTP/2.0", b"GET /version HTTP/2.0\r\nHost: x\r\n\r\n", 505),
        ("a version that is not HTTP", b"GET /version FTP/1.1\r\nHost: x\r\n\r\n", 400),
        ("a folded field", b"GET /version HTTP/1.1\r\nHost: x\r\nX-A: 1\r\n  2\r\n\r\n", 400),
        ("a blank before the colon", b"GET /version HTTP/1.1\r\nHost : x\r\n\r\n", 400),
        ("a bare CR", b"GET /version HTTP/1.1\r\nHost: x\rX-A: 1\r\n\r\n", 400),
        ("a NUL in a path", b"GET /ver%00sion HTTP/1.1\r\nHost: x\r\n\r\n", 400),
        ("101 header fields", b"GET /version HTTP/1.1\r\nHost: x\r\n" + many + b"\r\n", 431),
        ("a head of 40 KiB", b"GET /version HTTP/1.1\r\nHost: x\r\nX-A: " + b"a" * 40960 + b"\r\n\r\n", 431),
        ("a request line of 40 KiB", b"GET /" + b"a" * 40960 + b" HTTP/1.1\r\nHost: x\r\n\r\n", 414),
        ("a form part of 101 fields", put(b"/rmeta/form/text", form, b"Content-Type: multipart/form-data; boundary=b")
         .replace(b"PUT ", b"POST ", 1) + SMUGGLED, 431),
        ("a body over --max-body", put(b"/tika", b"", b"Content-Length: 99999999999", length=False) + SMUGGLED, 413),
    ]


def check_refusals(srv, doc):
    for name, request, want in refusals(doc):
        with srv.connect() as s:
            got = raw_exchange(s, request, timeout=15)
        if statuses(got) != [want]:
            fault(f"{name}: answered {statuses(got)} ({got[:60]!r}), not [{want}] and a close")
        elif b"Connection: close" not in got:
            fault(f"{name}: its {want} does not say Connection: close")


def check_accepted(srv, doc, text, big, big_text):
    # Two layers of gzip, and deflate as HTTP means it (zlib's wrapping).
    for coding, body in (("gzip, gzip", gzip.compress(gzip.compress(doc))), ("deflate", zlib.compress(doc)),
                         ("x-gzip", gzip.compress(doc)), ("identity", doc)):
        st, _, got = srv.request("PUT", "/tika", body, {"Content-Encoding": coding, "Accept": "text/plain"})
        if st != 200 or got != text:
            fault(f"Content-Encoding {coding}: answered {st}, not the text")

    # 100-continue: the interim answer comes before the body is sent.
    with srv.connect() as s:
        s.sendall(put(b"/tika", b"", b"Expect: 100-continue", b"Accept: text/plain", length=False)[:-2]
                  + b"Content-Length: %d\r\n\r\n" % len(doc))
        s.settimeout(5)
        interim = s.recv(4096)
        if not interim.startswith(b"HTTP/1.1 100 Continue\r\n\r\n"):
            fault(f"Expect: 100-continue got {interim[:40]!r} before the body")
        s.sendall(doc)
        answer = read_response(s)
        if answer is None or answer[0] != 200 or answer[2] != text:
            fault(f"after 100 Continue: {answer and answer[0]}")
    # ... and no 100 Continue before a refusal.
    with srv.connect() as s:
        got = raw_exchange(s, put(b"/tika", b"", b"Expect: 100-continue", b"Accept: image/png", length=False)[:-2]
                           + b"Content-Length: 5\r\n\r\n", timeout=5)
        if statuses(got) != [406] or not closed_by_server(s, 1):
            fault(f"a refusal under Expect: 100-continue: {got[:80]!r}")

    # Pipelined requests are answered in order on one connection; empty
    # lines before a request line are skipped.
    with srv.connect() as s:
        s.sendall(b"\r\n" + put(b"/tika", doc, b"Accept: text/plain") + b"GET /health HTTP/1.1\r\nHost: x\r\n\r\n"
                  + put(b"/tika", doc, b"Accept: text/plain", b"Connection: close"))
        got = raw_exchange(s, b"", timeout=10)
        if statuses(got) != [200, 200, 200] or got.count(text) != 2:
            fault(f"three pipelined requests: {statuses(got)}")

    # A refusal of a request without a body keeps the connection.
    with srv.connect() as s:
        s.sendall(b"GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n")
        first = read_response(s)
        s.sendall(b"GET /health HTTP/1.1\r\nHost: x\r\n\r\n")
        second = read_response(s)
        if first is None or first[0] != 404 or second is None or second[0] != 200:
            fault(f"a 404 without a body did not keep the connection: {first and first[0]} {second and second[0]}")

    # Chunks with extensions and trailer fields.
    body = b"5;name=value\r\n" + doc[:5] + b"\r\n%x\r\n" % (len(doc) - 5) + doc[5:] + b"\r\n0\r\nX-Trailer: 1\r\n\r\n"
    with srv.connect() as s:
        got = raw_exchange(s, put(b"/tika", body, b"Transfer-Encoding: chunked", b"Accept: text/plain",
                                  b"Connection: close", length=False), timeout=10)
        if statuses(got) != [200] or not got.endswith(text):
            fault(f"chunk extensions and trailers: {statuses(got)}")

    # HTTP/1.0 never gets chunks: a long answer ends with the connection.
    with srv.connect() as s:
        got = raw_exchange(s, put(b"/tika", big, b"Accept: text/plain", version=b"HTTP/1.0"), timeout=30)
        head, _, body = got.partition(b"\r\n\r\n")
        if not head.startswith(b"HTTP/1.1 200") or b"chunked" in head.lower() or body != big_text:
            fault(f"an HTTP/1.0 request's long answer: {head[:200]!r}, {len(body)} of {len(big_text)} bytes")
    # A short one has its length, and keeps the connection when asked.
    with srv.connect() as s:
        s.sendall(put(b"/tika", doc, b"Accept: text/plain", b"Connection: keep-alive", version=b"HTTP/1.0"))
        answer = read_response(s)
        if answer is None or answer[1].get("content-length") != str(len(text)) or \
                answer[1].get("connection") != "keep-alive" or answer[2] != text:
            fault(f"an HTTP/1.0 keep-alive request's short answer: {answer and answer[1]}")

    # Chunked answers, and the absolute form of a target.
    with srv.connect() as s:
        s.sendall(b"PUT http://x/tika HTTP/1.1\r\nHost: x\r\nAccept: text/plain\r\n"
                  b"Content-Length: %d\r\n\r\n" % len(big) + big)
        answer = read_response(s, timeout=30)
        if answer is None or answer[1].get("transfer-encoding") != "chunked" or answer[2] != big_text:
            fault(f"a long HTTP/1.1 answer: {answer and answer[1]}")


def check_framing(binary, scratch, given):
    srv = Server(binary, scratch, "--max-body", "10000000")
    check_refusals(srv, given.doc)
    check_accepted(srv, given.doc, given.text, given.big, given.big_text)
    log = srv.access_lines()
    if srv.stop() != 0:
        fault("the server did not exit 0 after SIGTERM")
    if any(l.split()[1:3] == ["/version", "200"] for l in log):
        fault("a smuggled request was answered")


if __name__ == "__main__":
    sys.exit(run_checks("http", [check_framing]))
