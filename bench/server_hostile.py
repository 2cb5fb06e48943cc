#!/usr/bin/env python3
"""wmfilter-server against hostile clients on loopback, as figures: a normal
request's latency while 15 connections send their heads a byte at a time,
the server's memory after one request of 5,000,000 headers, how many of
1,000 connections opened at once are reset, seconds from SIGTERM to exit
with slow clients, and the spool in TMPDIR while 15 gzip bombs upload at
once. A benchmark: it reports and judges nothing (tests/server/ asserts).

    bench/server_hostile.py [--build-dir out/build64] [--server PATH] [--only NAME...]

Every server starts with its default settings (the figures are what a user
gets out of the box) on a free port, its TMPDIR a scratch folder.
"""
import argparse
import errno
import os
import selectors
import shutil
import signal
import socket
import statistics
import subprocess
import tempfile
import threading
import time
import zlib


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    def __init__(self, binary, filter_lib, *args):
        self.port = free_port()
        self.tmp = tempfile.mkdtemp(prefix="wmf-hostile-")
        cmd = [binary, "--listen", f"127.0.0.1:{self.port}", *args]
        if filter_lib:
            cmd += ["--filter", filter_lib]
        self.proc = subprocess.Popen(cmd, stderr=subprocess.DEVNULL, env=dict(os.environ, TMPDIR=self.tmp))
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise SystemExit("the server did not start")

    def rss_mib(self, field="VmRSS"):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) / 1024
        return float("nan")

    def spool_bytes(self):
        """Bytes on disk of the files the server holds open in its TMPDIR
        (unlinked ones included, which no folder listing shows)."""
        total = 0
        fd_dir = f"/proc/{self.proc.pid}/fd"
        try:
            fds = os.listdir(fd_dir)
        except OSError:
            return 0
        for fd in fds:
            try:
                target = os.readlink(os.path.join(fd_dir, fd))
                if target.startswith(self.tmp):
                    total += os.stat(os.path.join(fd_dir, fd)).st_blocks * 512
            except OSError:
                pass
        return total

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)


def request(port, data, timeout):
    """One PUT /tika: (status, seconds), or (None, seconds) when it failed."""
    start = time.perf_counter()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall(b"PUT /tika HTTP/1.1\r\nHost: x\r\nAccept: text/plain\r\nConnection: close\r\n"
                      + f"Content-Length: {len(data)}\r\n\r\n".encode() + data)
            reply = b""
            while True:
                part = s.recv(65536)
                if not part:
                    break
                reply += part
        status = int(reply.split(b" ", 2)[1]) if reply.startswith(b"HTTP/") else None
    except OSError:
        status = None
    return status, time.perf_counter() - start


SLOW_HEAD = b"PUT /tika HTTP/1.1\r\nHost: x\r\n"  # then a header a byte at a time
SLOW_BODY = b"PUT /tika HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n"


def slow_client(port, stop, opening, interval):
    """Sends `opening`, then one byte every `interval` seconds."""
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=5)
        s.sendall(opening)
        while not stop.wait(interval):
            s.sendall(b"X")
    except OSError:
        pass


def latency_under_slow_heads(binary, filter_lib, doc):
    srv = Server(binary, filter_lib)
    stop = threading.Event()
    threads = [threading.Thread(target=slow_client, args=(srv.port, stop, SLOW_HEAD, 4.0), daemon=True)
               for _ in range(15)]
    try:
        for t in threads:
            t.start()
        time.sleep(1.5)
        results = [request(srv.port, doc, timeout=30) for _ in range(5)]
        ok = [sec for st, sec in results if st == 200]
        failed = len(results) - len(ok)
        median = f"{statistics.median(ok) * 1000:.0f} ms" if ok else "-"
        print(f"latency of a normal request under 15 slow-head connections: median {median}"
              f" of {len(ok)} answered, {failed} of 5 without an answer within 30 s")
    finally:
        stop.set()
        srv.close()


def memory_after_many_headers(binary, filter_lib, count=5_000_000):
    srv = Server(binary, filter_lib)
    try:
        before = srv.rss_mib()
        s = socket.create_connection(("127.0.0.1", srv.port), timeout=120)
        status = None
        try:
            s.sendall(b"GET /version HTTP/1.1\r\nHost: x\r\n")
            block = b"".join(b"X-%d: v\r\n" % i for i in range(10000))
            for _ in range(count // 10000):
                s.sendall(block)
            s.sendall(b"\r\n")
        except OSError:
            pass
        try:
            reply = s.recv(4096)
            status = reply.split(b" ", 2)[1].decode() if reply.startswith(b"HTTP/") else "none"
        except OSError:
            status = "none (reset)"
        s.close()
        time.sleep(1)
        print(f"RSS after a request of {count:,} headers: {srv.rss_mib():.0f} MiB (before {before:.0f} MiB,"
              f" peak {srv.rss_mib('VmHWM'):.0f} MiB), answered {status}")
    finally:
        srv.close()


def thousand_at_once(binary, filter_lib, n=1000):
    srv = Server(binary, filter_lib)
    try:
        sel = selectors.DefaultSelector()
        start = time.perf_counter()
        request_bytes = b"GET /version HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
        state = {}
        resets = refused = 0
        for _ in range(n):
            s = socket.socket()
            s.setblocking(False)
            err = s.connect_ex(("127.0.0.1", srv.port))
            if err not in (0, errno.EINPROGRESS):
                refused += 1
                s.close()
                continue
            state[s] = [b"", False]
            sel.register(s, selectors.EVENT_WRITE)
        answered = 0
        slowest = 0.0
        deadline = time.time() + 180
        while state and time.time() < deadline:
            for key, events in sel.select(timeout=1):
                s = key.fileobj
                buf, sent = state[s]
                try:
                    if not sent:
                        s.send(request_bytes)
                        state[s][1] = True
                        sel.modify(s, selectors.EVENT_READ)
                        continue
                    part = s.recv(65536)
                except (ConnectionResetError, BrokenPipeError, ConnectionRefusedError):
                    resets += 1
                    sel.unregister(s)
                    del state[s]
                    s.close()
                    continue
                if part:
                    state[s][0] += part
                    continue
                if state[s][0].startswith(b"HTTP/1.1 200"):
                    answered += 1
                    slowest = max(slowest, time.perf_counter() - start)
                else:
                    resets += 1
                sel.unregister(s)
                del state[s]
                s.close()
        print(f"{n} connections at once: {answered} answered, {resets} reset or closed unanswered,"
              f" {refused} refused, {len(state)} still waiting after 180 s; the last answer after {slowest:.2f} s")
        for s in state:
            s.close()
    finally:
        srv.close()


def stop_with_slow_clients(binary, filter_lib):
    srv = Server(binary, filter_lib)
    stop = threading.Event()
    try:
        for opening, interval in ((SLOW_HEAD, 4.0), (SLOW_HEAD, 4.0), (SLOW_BODY, 1.0), (SLOW_BODY, 1.0)):
            threading.Thread(target=slow_client, args=(srv.port, stop, opening, interval), daemon=True).start()
        time.sleep(2)
        start = time.perf_counter()
        srv.proc.send_signal(signal.SIGTERM)
        try:
            srv.proc.wait(timeout=150)
            took = f"{time.perf_counter() - start:.1f} s"
        except subprocess.TimeoutExpired:
            took = "more than 150 s (killed)"
        print(f"SIGTERM to exit with two slow heads and two slow bodies: {took}")
    finally:
        stop.set()
        srv.close()


def gzip_bomb(expanded):
    """A gzip body of `expanded` zero bytes, made a block at a time."""
    c = zlib.compressobj(9, zlib.DEFLATED, 31)
    block = bytes(1 << 20)
    parts = [c.compress(block) for _ in range(expanded >> 20)]
    parts.append(c.flush())
    return b"".join(parts)


def spool_under_bombs(binary, filter_lib, count=15, expanded=2 << 30):
    srv = Server(binary, filter_lib)
    bomb = gzip_bomb(expanded)
    peak = 0
    done = threading.Event()
    statuses = []

    def upload():
        try:
            with socket.create_connection(("127.0.0.1", srv.port), timeout=300) as s:
                s.sendall(b"PUT /tika HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\nConnection: close\r\n"
                          + f"Content-Length: {len(bomb)}\r\n\r\n".encode() + bomb)
                reply = s.recv(4096)
                statuses.append(reply.split(b" ", 2)[1].decode() if reply.startswith(b"HTTP/") else "none")
        except OSError:
            statuses.append("reset")

    try:
        threads = [threading.Thread(target=upload) for _ in range(count)]
        for t in threads:
            t.start()
        while any(t.is_alive() for t in threads):
            peak = max(peak, srv.spool_bytes())
            time.sleep(0.05)
        done.set()
        print(f"TMPDIR under {count} gzip bombs of {len(bomb) / 1e6:.1f} MB ({expanded >> 20} MiB expanded):"
              f" peak {peak / 1e6:.0f} MB spooled; answers {sorted(statuses)}")
    finally:
        srv.close()


MEASURES = {
    "latency": latency_under_slow_heads,
    "headers": memory_after_many_headers,
    "thousand": thousand_at_once,
    "stop": stop_with_slow_clients,
    "bombs": spool_under_bombs,
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", default="out/build64")
    ap.add_argument("--server", help="the wmfilter-server to measure (default: the build's)")
    ap.add_argument("--filter", help="the libwmfilter.so it loads (default: its own)")
    ap.add_argument("--only", nargs="*", choices=sorted(MEASURES), help="measure only these")
    a = ap.parse_args()
    binary = a.server or os.path.join(a.build_dir, "wmfilter-server")
    random_doc = os.path.join(a.build_dir, "testkit", "random_document")
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "doc.wm")
        subprocess.run([random_doc, "7", path], check=True)
        doc = open(path, "rb").read()
        for name in a.only or MEASURES:
            fn = MEASURES[name]
            if name == "latency":
                fn(binary, a.filter, doc)
            else:
                fn(binary, a.filter)


if __name__ == "__main__":
    main()
