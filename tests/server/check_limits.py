#!/usr/bin/env python3
"""wmfilter-server against clients that would stall or bloat it, on
loopback, each limit set low so that every check takes seconds:

    check_limits.py SERVER WMVIEW DOC.wm BIG.wm

Slow and silent connections hold no thread, and each phase of a request
has its own bound; the table of connections and each address's part of
it are bounded; bodies are bounded decoded, by their ratio and in the
spool of all of them together; the backlog follows --waiting, a taken
port is an error; the log escapes what clients send, counts the bytes
sent and times a request from its first byte."""
import gzip
import re
import socket
import subprocess
import sys
import threading
import time
import zlib

from server_harness import Server, closed_by_server, fault, raw_exchange, read_response, run_checks, statuses

LOG_LINE = re.compile(r"^(\S+) (\S+) (\d{3}) (\d+) (\d+)ms( cut)?$")


def put_head(length, *fields, path=b"/tika"):
    return (b"PUT " + path + b" HTTP/1.1\r\nHost: x\r\nAccept: text/plain\r\n" + b"".join(f + b"\r\n" for f in fields)
            + b"Content-Length: %d\r\n\r\n" % length)


def connect_from(srv, source, timeout=10):
    s = socket.socket()
    s.settimeout(timeout)
    s.bind((source, 0))
    s.connect(("127.0.0.1", srv.port))
    return s


def timed_request(srv, doc, text, timeout=10):
    start = time.time()
    with srv.connect(timeout) as s:
        got = raw_exchange(s, put_head(len(doc), b"Connection: close") + doc, timeout=timeout)
    return statuses(got) == [200] and got.endswith(text), time.time() - start


def check_slow_clients(binary, scratch, given):
    doc, text = given.doc, given.text
    srv = Server(binary, scratch, "--threads", "2", "--head-timeout", "3", "--timeout", "2")
    stop = threading.Event()
    slow = []
    try:
        # Fifteen heads arriving a byte a second, on two threads: none of
        # them holds one.
        for _ in range(15):
            s = srv.connect()
            s.sendall(b"PUT /tika HTTP/1.1\r\nHost: x\r\n")
            slow.append(s)

        def trickle():
            while not stop.wait(1):
                for s in slow:
                    try:
                        s.sendall(b"X")
                    except OSError:
                        pass

        threading.Thread(target=trickle, daemon=True).start()
        time.sleep(1.2)
        ok, seconds = timed_request(srv, doc, text)
        if not ok or seconds > 2:
            fault(f"under 15 slow heads a request took {seconds:.1f} s (answered whole: {ok})")
        # The head's own bound ends them, though they never fall silent.
        started = time.time()
        answers = [raw_exchange(s, b"", timeout=8) for s in slow]
        took = time.time() - started
        if any(statuses(a) != [408] for a in answers) or took > 4:
            fault(f"slow heads ended with {[statuses(a) for a in answers][:3]} after {took:.1f} s, not 408 within the head timeout")
        # A silent connection ends after --timeout, unanswered.
        with srv.connect() as s:
            started = time.time()
            if not closed_by_server(s, 5) or time.time() - started > 3.5:
                fault(f"a silent connection was not closed after --timeout 2 ({time.time() - started:.1f} s)")
    finally:
        stop.set()
        for s in slow:
            s.close()
        srv.stop()


def check_connection_table(binary, scratch, given):
    doc, text = given.doc, given.text
    srv = Server(binary, scratch, "--max-connections", "6", "--max-per-address", "4", "--timeout", "30")
    held = []
    try:
        # An address holds at most its share; another address is served.
        for _ in range(4):
            held.append(connect_from(srv, "127.0.0.1"))
        time.sleep(0.3)
        with connect_from(srv, "127.0.0.1") as s:
            if not closed_by_server(s, 2):
                fault("a fifth connection from one address (--max-per-address 4) was kept")
        # The table full (4 + 2 from another address): a newcomer takes the
        # place of the oldest waiting connection of the address with most.
        for _ in range(2):
            held.append(connect_from(srv, "127.0.0.2"))
        time.sleep(0.3)
        with connect_from(srv, "127.0.0.3") as s:
            got = raw_exchange(s, put_head(len(doc), b"Connection: close") + doc, timeout=10)
            if statuses(got) != [200] or not got.endswith(text):
                fault(f"a newcomer to a full table was not served: {statuses(got)}")
        if not closed_by_server(held[0], 2):
            fault("the oldest waiting connection of the address with most did not give way")
        for s in held[1:4]:
            s.settimeout(0.2)
            try:
                if s.recv(1) == b"":
                    fault("a connection other than the oldest of the fullest address was closed")
            except socket.timeout:
                pass
    finally:
        for s in held:
            s.close()
        srv.stop()


def check_cut_one_of_two(binary, scratch, given):
    doc, text = given.doc, given.text
    """Two clients on one address: the one that breaks a limit is cut off,
    the other keeps its connection."""
    srv = Server(binary, scratch, "--request-timeout", "2", "--timeout", "30")
    try:
        good = srv.connect()
        good.sendall(put_head(len(doc)) + doc)
        first = read_response(good)
        bad = srv.connect()
        bad.sendall(put_head(100000))
        for _ in range(8):
            try:
                bad.sendall(b"x")
            except OSError:
                break
            time.sleep(0.4)
        got = raw_exchange(bad, b"", timeout=5)
        if statuses(got) != [408] or not closed_by_server(bad, 1):
            fault(f"a trickling body was not cut off with 408: {statuses(got)}")
        good.sendall(put_head(len(doc)) + doc)
        second = read_response(good)
        if first is None or second is None or second[0] != 200 or second[2] != text:
            fault("the other client of the same address lost its connection")
        good.close()
        bad.close()
    finally:
        srv.stop()


def gzip_of_zeros(n):
    c = zlib.compressobj(9, zlib.DEFLATED, 31)
    return b"".join(c.compress(bytes(1 << 20)) for _ in range(n >> 20)) + c.flush()


def check_bodies(binary, scratch, given):
    doc, text = given.doc, given.text
    srv = Server(binary, scratch, "--max-body", "3000000", "--in-memory", "100", "--max-spool", "2000000")
    smuggled = b"GET /health HTTP/1.1\r\nHost: x\r\n\r\n"
    try:
        cases = [
            ("a chunked body over --max-body",
             b"PUT /tika HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
             + b"".join(b"100000\r\n" + bytes(1 << 20) + b"\r\n" for _ in range(3)) + b"0\r\n\r\n" + smuggled, 413),
            ("a gzip body decoded over its ratio", None, 413),
            ("bodies over --max-spool together", None, 413),
        ]
        name, request, want = cases[0]
        with srv.connect() as s:
            got = raw_exchange(s, request, timeout=10)
            if statuses(got) != [want]:
                fault(f"{name}: {statuses(got)}")
        bomb = gzip_of_zeros(20 << 20)
        with srv.connect() as s:
            got = raw_exchange(s, put_head(len(bomb), b"Content-Encoding: gzip") + bomb + smuggled, timeout=10)
            if statuses(got) != [413]:
                fault(f"a gzip bomb ({len(bomb)} bytes, 20 MiB decoded): {statuses(got)}, not [413]")
        st, _, body = srv.request("PUT", "/tika", gzip.compress(doc), {"Content-Encoding": "gzip",
                                                                       "Accept": "text/plain"})
        if st != 200 or body != text:
            fault(f"a gzip body within its ratio: {st}")

        # One body holds 1.5 MB of the 2 MB spool while another asks for 1 MB.
        held = srv.connect()
        held.sendall(put_head(1600000, path=b"/detect/stream") + bytes(1500000))
        time.sleep(0.5)
        if srv.leftovers():
            fault(f"a spool file has a name in TMPDIR: {srv.leftovers()}")
        with srv.connect() as s:
            got = raw_exchange(s, put_head(1000000, path=b"/detect/stream") + bytes(1000000) + smuggled, timeout=10)
            if statuses(got) != [413]:
                fault(f"a body past --max-spool: {statuses(got)}, not [413]")
        held.sendall(bytes(100000))
        answer = read_response(held)
        if answer is None or answer[0] != 200:
            fault(f"the body that fits the spool: {answer and answer[0]}")
        held.close()
        # The held body's room is given back once its answer has been written
        # whole, which may be a moment after the client has read it: a body
        # that fits is taken within a second or two, never refused for good.
        deadline = time.monotonic() + 5
        while True:
            st, _, _ = srv.request("PUT", "/detect/stream", bytes(1500000))
            if st != 413 or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        if st != 200:
            fault(f"the spool was not given back: a body that fits got {st}")
        log = srv.access_lines()
        if any(" /health " in l for l in log):
            fault("the body behind a refusal was read as a request")
    finally:
        srv.stop()
        if srv.leftovers():
            fault(f"temporary files left: {srv.leftovers()}")


def check_listener(binary, scratch, given):
    srv = Server(binary, scratch, "--waiting", "77")
    try:
        ss = subprocess.run(["ss", "-ltnH", f"sport = :{srv.port}"], capture_output=True, text=True, timeout=10)
        fields = ss.stdout.split()
        if len(fields) < 3 or fields[2] != "77":
            fault(f"the backlog is not --waiting 77: ss says {ss.stdout.strip()!r}")
        second = subprocess.run([binary, "--listen", f"127.0.0.1:{srv.port}"], capture_output=True, text=True,
                                timeout=20)
        want = f"wmfilter-server: cannot listen on 127.0.0.1:{srv.port}: address already in use\n"
        if second.returncode != 1 or second.stderr != want:
            fault(f"a second server on a taken port: {second.returncode} {second.stderr!r}")
        ss = subprocess.run(["ss", "-ltnH", f"sport = :{srv.port}"], capture_output=True, text=True, timeout=10)
        if len(ss.stdout.strip().splitlines()) != 1:
            fault(f"more than one listener on the port: {ss.stdout!r}")

        # A thousand connections at once: none reset, every one answered.
        socks, answered, resets = [], 0, 0
        for _ in range(1000):
            s = socket.socket()
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", srv.port))
            socks.append(s)
        for s in socks:
            s.setblocking(True)
            s.settimeout(30)
            try:
                s.sendall(b"GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                got = b""
                while True:
                    part = s.recv(4096)
                    if not part:
                        break
                    got += part
                answered += got.startswith(b"HTTP/1.1 200")
            except OSError:
                resets += 1
            s.close()
        if answered != 1000:
            fault(f"of 1000 connections at once {answered} were answered, {resets} reset")
    finally:
        srv.stop()


def check_log(binary, scratch, given):
    big, big_text = given.big, given.big_text
    srv = Server(binary, scratch)
    try:
        hostile = [
            b"GET /x%0a%1b[31mFAKE HTTP/1.1\r\nHost: x\r\n\r\n",
            b"GET /x\x1b[31m HTTP/1.1\r\nHost: x\r\n\r\n",
            b"G\x1bT /x HTTP/1.1\r\nHost: x\r\n\r\n",
            b"GET /\xc2\x9b31m HTTP/1.1\r\nHost: x\r\n\r\n",
            b"GET /a\\x0a HTTP/1.1\r\nHost: x\r\n\r\n",
        ]
        for request in hostile:
            with srv.connect() as s:
                raw_exchange(s, request + b"GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", timeout=5)
        # The bytes a streamed answer sent, and time from the first byte:
        # a head sent over 1.5 s, then after a pause a refused one.
        with srv.connect() as s:
            s.sendall(put_head(len(big)) + big)
            answer = read_response(s, timeout=30)
            if answer is None or answer[2] != big_text:
                fault("the long answer did not arrive whole")
            s.sendall(b"GET /health HTTP/1.1\r\n")
            time.sleep(1.5)
            s.sendall(b"Host: x\r\n\r\n")
            read_response(s)
            time.sleep(1.5)
            raw_exchange(s, b"BAD\r\n\r\n", timeout=5)
        time.sleep(0.2)
        lines = srv.access_lines()
        raw = open(srv.log_path, "rb").read()
        if any(b < 0x20 and b != 0x0a for b in raw) or b"\xc2\x9b" in raw:
            fault(f"a control character reached the log: {raw!r}")
        bad = [l for l in lines if not LOG_LINE.match(l)]
        if bad:
            fault(f"log lines not of the form METHOD TARGET STATUS BYTES MSms: {bad}")
        # One line each; the three refused as malformed end their connection,
        # the two others answer the request behind them too.
        if len(lines) != len(hostile) + 2 + 3:
            fault(f"{len(lines)} log lines, not {len(hostile) + 2 + 3}: {lines}")
        if not any(l.startswith("G\\x1bT /x ") for l in lines) or not any("/\\xc2\\x9b31m" in l for l in lines):
            fault(f"what a refused request line held is not in the log, escaped: {lines}")
        streamed = [m for m in map(LOG_LINE.match, lines) if m and m.group(2) == "/tika"]
        if not streamed or int(streamed[0].group(4)) != len(big_text):
            fault(f"the streamed answer is logged with {streamed and streamed[0].group(4)} bytes, not {len(big_text)}")
        slow = [m for m in map(LOG_LINE.match, lines) if m and m.group(1) == "GET" and m.group(2) == "/health"][-1:]
        if not slow or int(slow[0].group(5)) < 1400:
            fault(f"a head sent over 1.5 s is logged as {slow and slow[0].group(5)} ms")
        refused = [m for m in map(LOG_LINE.match, lines) if m and m.group(3) == "400"][-1:]
        if not refused or int(refused[0].group(5)) > 500:
            fault(f"a refusal is timed from before its first byte: {refused and refused[0].group(0)}")
    finally:
        srv.stop()


if __name__ == "__main__":
    sys.exit(run_checks("limits", [check_slow_clients, check_connection_table, check_cut_one_of_two, check_bodies,
                                   check_listener, check_log]))
