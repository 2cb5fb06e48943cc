"""What the server checks share: a server started on a port the kernel
picks (its TMPDIR and its log in a scratch folder), requests through
http.client or a raw socket, and the faults found so far."""
import http.client
import os
import sys
import re
import signal
import socket
import subprocess
import tempfile
import time

FAULTS = []


def fault(msg):
    FAULTS.append(msg)
    print("FAULT:", msg, flush=True)


def report(name):
    print(f"{name}: {len(FAULTS)} faults", flush=True)
    return 1 if FAULTS else 0


class Server:
    def __init__(self, binary, scratch, *args, listen="127.0.0.1:0"):
        self.tmp = tempfile.mkdtemp(dir=scratch)
        self.log_path = os.path.join(self.tmp + ".log")
        self.log = open(self.log_path, "w+")
        env = dict(os.environ, TMPDIR=self.tmp)
        self.proc = subprocess.Popen([binary, "--listen", listen, *args], stderr=self.log, env=env)
        deadline = time.time() + 20
        while time.time() < deadline:
            m = re.search(r"listening on \S+:(\d+)", open(self.log_path).read())
            if m:
                self.port = int(m.group(1))
                return
            if self.proc.poll() is not None:
                raise SystemExit(f"the server exited {self.proc.returncode}: {open(self.log_path).read()}")
            time.sleep(0.02)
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

    def connect(self, timeout=30):
        return socket.create_connection(("127.0.0.1", self.port), timeout=timeout)

    def log_text(self):
        self.log.flush()
        return open(self.log_path, errors="replace").read()

    def access_lines(self):
        return [l for l in self.log_text().splitlines() if not l.startswith("wmfilter-server:")]

    def stop(self, timeout=60):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None

    def leftovers(self):
        return os.listdir(self.tmp)


def raw_exchange(sock, data, timeout=10):
    """Sends `data` and reads until the server closes or `timeout` passes:
    every byte it answered."""
    sock.settimeout(timeout)
    try:
        sock.sendall(data)
    except OSError:
        pass
    got = b""
    try:
        while True:
            part = sock.recv(65536)
            if not part:
                break
            got += part
    except OSError:
        pass
    return got


def read_response(sock, timeout=10):
    """One answer from a raw socket: (status, headers as a dict of lower-case
    names, body), reading a Content-Length or chunked body; None when the
    connection ended first."""
    sock.settimeout(timeout)
    r = http.client.HTTPResponse(sock)
    try:
        r.begin()
        body = r.read()
    except (http.client.HTTPException, OSError):
        return None
    return r.status, {k.lower(): v for k, v in r.getheaders()}, body


def statuses(answer):
    """The status codes of every answer in a run of bytes."""
    return [int(s) for s in re.findall(rb"HTTP/1\.[01] (\d{3}) ", answer)]


def closed_by_server(sock, timeout=5):
    """Whether the server ends the connection (EOF or reset) within `timeout`."""
    sock.settimeout(timeout)
    try:
        while True:
            if not sock.recv(65536):
                return True
    except ConnectionResetError:
        return True
    except OSError:
        return False


def wmview(binary, *args):
    return subprocess.run([binary, "--no-pager", *args], check=True, capture_output=True, timeout=60).stdout


class Inputs:
    """The command line of the checks that take one document and a long one,
    SERVER WMVIEW DOC.wm BIG.wm, with wmview's text of both."""

    def __init__(self, argv):
        self.binary, self.wmview, doc_path, big_path = argv[1:5]
        self.doc = open(doc_path, "rb").read()
        self.big = open(big_path, "rb").read()
        self.text = wmview(self.wmview, "-f", "text", doc_path)
        self.big_text = wmview(self.wmview, "-f", "text", big_path)


def run_checks(name, checks):
    """Runs each check(binary, scratch, inputs) in a scratch folder of its
    own, saying how long it took; the status of the whole."""
    given = Inputs(sys.argv)
    for check in checks:
        started = time.time()
        with tempfile.TemporaryDirectory() as scratch:
            check(given.binary, scratch, given)
        print(f"{name}: {check.__name__} in {time.time() - started:.1f} s", flush=True)
    return report(name)
