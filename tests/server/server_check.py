#!/usr/bin/env python3
"""wmfilter-server through HTTP, with nothing but Python's standard library:

    server_check.py SERVER WMVIEW DOC.wm... --not NONDOC...

Starts the server on a free loopback port (its temporary files in a scratch
folder), checks every endpoint against wmview's own output for each
document, the refusals, the transfer forms, the limits, a load of
concurrent requests and a stop by SIGTERM in the middle of requests."""
import concurrent.futures
import csv
import gzip
import http.client
import io
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import uuid

FAULTS = []


def fault(msg):
    FAULTS.append(msg)
    print("FAULT:", msg, flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    def __init__(self, binary, scratch, *args):
        self.port = free_port()
        self.tmp = tempfile.mkdtemp(dir=scratch)
        self.log = open(os.path.join(scratch, f"server-{self.port}.log"), "w+")
        env = dict(os.environ, TMPDIR=self.tmp)
        self.proc = subprocess.Popen([binary, "--listen", f"127.0.0.1:{self.port}", *args],
                                     stderr=self.log, env=env)
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return
            except OSError:
                time.sleep(0.05)
        raise SystemExit("the server did not start")

    def request(self, method, path, body=None, headers=None, timeout=60):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            chunked = (headers or {}).get("Transfer-Encoding") == "chunked"
            hs = {k: v for k, v in (headers or {}).items() if not chunked or k != "Transfer-Encoding"}
            c.request(method, path, body=body, headers=hs, encode_chunked=chunked)
            r = c.getresponse()
            return r.status, dict(r.getheaders()), r.read()
        finally:
            c.close()

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        status = self.proc.wait(timeout=60)
        self.log.seek(0)
        return status, self.log.read()


def wmview(binary, *args):
    return subprocess.run([binary, "--no-pager", *args], check=True, capture_output=True, timeout=60).stdout


def multipart(field, name, data):
    boundary = uuid.uuid4().hex
    head = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{field}\"; filename=\"{name}\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n").encode()
    body = head + data + f"\r\n--{boundary}--\r\n".encode()
    return body, {"Content-Type": f"multipart/form-data; boundary={boundary}"}


REQUIRED = ("Content-Type", "X-TIKA:Parsed-By", "resourceName", "Content-Length",
            "wordmarc:paragraphs", "wordmarc:damaged")


def check_document(srv, wmview_bin, path):
    name = os.path.basename(path)
    data = open(path, "rb").read()
    named = {"Content-Disposition": f"attachment; filename={name}"}
    text = wmview(wmview_bin, "-f", "text", path)
    html = wmview(wmview_bin, "-f", "html", path)

    st, _, body = srv.request("PUT", "/tika", data, {"Accept": "text/plain", **named})
    if st != 200 or body != text:
        fault(f"{name}: PUT /tika as text/plain is not wmview -f text ({st})")
    st, _, body = srv.request("PUT", "/tika", data, {"Accept": "text/html", **named})
    if st != 200 or body != html:
        fault(f"{name}: PUT /tika as text/html is not wmview -f html ({st})")
    st, _, body = srv.request("PUT", "/tika", data, {"Accept": "application/json", **named})
    if st != 200 or json.loads(body).get("X-TIKA:content") != html.decode():
        fault(f"{name}: PUT /tika as JSON does not hold the XHTML ({st})")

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
    if st != 200 or st2 != 200 or from_csv != from_json:
        fault(f"{name}: /meta CSV and JSON disagree: {from_csv} / {from_json}")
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
    st, _, _ = srv.request("PUT", "/tika", b"x", {"Accept": "image/png"})
    if st != 406:
        fault(f"an Accept the server cannot serve got {st}, not 406")
    st, _, _ = srv.request("GET", "/no/such/path")
    if st != 404:
        fault(f"an unknown path got {st}, not 404")
    form, headers = multipart("other-field", "x.wm", b"abc")
    st, _, _ = srv.request("POST", "/tika/form", form, headers)
    if st != 400:
        fault(f"a form without upload-file got {st}, not 400")
    for path in ("/version", "/tika", "/health"):
        st, _, body = srv.request("GET", path)
        if st != 200 or not body:
            fault(f"GET {path} answered {st}")


def check_limits(binary, scratch, doc, wmview_bin):
    # Every body here is spooled to a file: 100 bytes stay in memory.
    srv = Server(binary, scratch, "--max-body", "100000", "--in-memory", "100", "--timeout", "2",
                 "--request-timeout", "3", "--threads", "4")
    data = open(doc, "rb").read()
    st, _, body = srv.request("PUT", "/rmeta/text", data)
    if st != 200 or json.loads(body)[0].get("X-TIKA:content") != wmview(wmview_bin, "-f", "text", doc).decode():
        fault(f"a spooled body gives another text ({st})")
    st, _, _ = srv.request("PUT", "/tika", b"\0" * 200000)
    if st != 413:
        fault(f"a body over --max-body got {st}, not 413")
    st, _, _ = srv.request("PUT", "/tika", data, {"Accept": "text/plain"})
    if st != 200:
        fault(f"after a 413 the server answered {st}")

    # A client that trickles its body is cut off; others are served meanwhile.
    cut = {}

    def trickle():
        s = socket.create_connection(("127.0.0.1", srv.port))
        s.sendall(b"PUT /tika HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n")
        started = time.time()
        try:
            while time.time() - started < 30:
                s.sendall(b"x")
                time.sleep(0.3)
        except OSError:
            pass
        cut["after"] = time.time() - started
        s.close()

    t = threading.Thread(target=trickle)
    t.start()
    time.sleep(0.5)
    st, _, _ = srv.request("PUT", "/tika", data, {"Accept": "text/plain"}, timeout=10)
    if st != 200:
        fault(f"while a client trickled, a request got {st}")
    t.join(timeout=40)
    if cut.get("after", 99) > 20:
        fault(f"a trickling client was not cut off (still sending after {cut.get('after')} s)")

    # Spooled bodies leave nothing behind.
    big = data * (200000 // max(len(data), 1) // 2 + 1)
    big = big[:99000]
    srv.request("PUT", "/detect/stream", big)
    status, log = srv.stop()
    if status != 0:
        fault(f"the server exited {status} after SIGTERM")
    if os.listdir(srv.tmp):
        fault(f"temporary files left: {os.listdir(srv.tmp)}")
    return log


def check_load_and_stop(binary, scratch, doc, wmview_bin):
    srv = Server(binary, scratch, "--threads", "8", "--in-memory", "2000")
    data = open(doc, "rb").read()
    text = wmview(wmview_bin, "-f", "text", doc)

    def one(_):
        st, _, body = srv.request("PUT", "/tika", data, {"Accept": "text/plain"})
        return st == 200 and body == text

    with concurrent.futures.ThreadPoolExecutor(16) as pool:
        results = list(pool.map(one, range(200)))
    if not all(results):
        fault(f"of 200 requests 16 at a time, {results.count(False)} failed")

    # SIGTERM while requests are in flight: 16 clients have sent half of
    # their bodies when it comes, send the rest after it, and each still
    # gets its whole answer; then the server exits 0.
    socks = []
    for _ in range(16):
        c = socket.create_connection(("127.0.0.1", srv.port), timeout=30)
        c.sendall(b"PUT /tika HTTP/1.1\r\nHost: x\r\nAccept: text/plain\r\nConnection: close\r\n"
                  + f"Content-Length: {len(data)}\r\n\r\n".encode() + data[:len(data) // 2])
        socks.append(c)
    time.sleep(0.5)
    srv.proc.send_signal(signal.SIGTERM)
    time.sleep(0.2)
    answered = 0
    for c in socks:
        c.sendall(data[len(data) // 2:])
        r = http.client.HTTPResponse(c)
        r.begin()
        if r.status == 200 and r.read() == text:
            answered += 1
        c.close()
    if answered != 16:
        fault(f"of 16 requests in flight at SIGTERM, {16 - answered} were lost")
    status = srv.proc.wait(timeout=60)
    if status != 0:
        fault(f"the server exited {status} after SIGTERM under load")
    srv.log.seek(0)
    log = srv.log.read()
    if os.listdir(srv.tmp):
        fault(f"temporary files left: {os.listdir(srv.tmp)}")
    for line in log.splitlines():
        if line.startswith(("PUT ", "GET ", "POST ")) and not line.endswith("ms"):
            fault(f"a log line without its time: {line!r}")
            break


def main():
    args = sys.argv[1:]
    binary, wmview_bin = args[0], args[1]
    rest = args[2:]
    cut = rest.index("--not") if "--not" in rest else len(rest)
    docs, nondocs = rest[:cut], rest[cut + 1:]
    with tempfile.TemporaryDirectory() as scratch:
        srv = Server(binary, scratch)
        for d in docs:
            check_document(srv, wmview_bin, d)
        check_refusals(srv, nondocs)
        status, _ = srv.stop()
        if status != 0:
            fault(f"the server exited {status} after SIGTERM")
        check_limits(binary, scratch, docs[0], wmview_bin)
        check_load_and_stop(binary, scratch, docs[0], wmview_bin)
    print(f"server: {len(docs)} documents, {len(nondocs)} other files, {len(FAULTS)} faults")
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(main())
