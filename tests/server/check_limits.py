#!/usr/bin/env python3
"""wmfilter-server against clients that would stall or bloat it, on
loopback, each limit set low so that every check takes seconds:

    check_limits.py SERVER WMVIEW DOC.wm BIG.wm

Slow and silent connections hold no thread, and each phase of a request
has its own bound; slow readers hold no thread either, their answers wait
in the spool, and one past its bound is cut; the table of connections and
each address's part of it are bounded; bodies are bounded decoded, by their
ratio and in the spool of all of them together; the backlog follows
--waiting, a taken port is an error; the log escapes what clients send,
counts the bytes sent and times a request from its first byte.

A bound the server keeps is checked with a generous margin, and where a
fault would show as a delay the settings make it far longer than any a
loaded machine adds: no check here judges speed (bench/ measures it)."""
import gzip
import re
import socket
import subprocess
import sys
import threading
import time
import zlib

from server_harness import (Server, closed_by_server, fault, raw_exchange, read_response, run_checks, statuses,
                            wait_for)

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


def answered(srv, doc, text, timeout):
    """Whether a request of `doc` gets its whole answer within `timeout`."""
    with srv.connect(timeout) as s:
        got = raw_exchange(s, put_head(len(doc), b"Connection: close") + doc, timeout=timeout)
    return statuses(got) == [200] and got.endswith(text)


def slow_heads(srv, count, stop):
    """`count` connections that send a request line, then a byte of a
    header every second until `stop`: never silent, never whole."""
    slow = []
    for _ in range(count):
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
    return slow


def check_slow_clients(binary, scratch, given):
    doc, text = given.doc, given.text
    stop = threading.Event()
    # Fifteen heads arriving a byte a second, on two threads: none of them
    # holds one. Their bound (60 s) is far past the client's wait, so heads
    # that held the threads could not pass for a slow machine.
    srv = Server(binary, scratch, "--threads", "2", "--head-timeout", "60", "--timeout", "30")
    slow = slow_heads(srv, 15, stop)
    try:
        time.sleep(1.2)
        if not answered(srv, doc, text, timeout=30):
            fault("under 15 slow heads on two threads a request was not answered whole within 30 s")
    finally:
        stop.set()
        for s in slow:
            s.close()
        srv.stop()
    # The head's own bound ends them, though they never fall silent; a
    # silent connection ends after --timeout, unanswered.
    stop = threading.Event()
    srv = Server(binary, scratch, "--head-timeout", "3", "--timeout", "2")
    slow = slow_heads(srv, 5, stop)
    try:
        answers = [raw_exchange(s, b"", timeout=20) for s in slow]
        if any(statuses(a) != [408] for a in answers):
            fault(f"slow heads ended with {[statuses(a) for a in answers]}, not 408 by --head-timeout 3")
        with srv.connect() as s:
            if not closed_by_server(s, 20):
                fault("a silent connection was not closed after --timeout 2")
    finally:
        stop.set()
        for s in slow:
            s.close()
        srv.stop()


def reader(srv, request, answer_begun=True, timeout=30):
    """A client that sends `request` and takes its answer no faster than
    it asks to: a receive buffer of 4 KiB, so the server holds the rest.
    With `answer_begun`, returns once the answer's first bytes came."""
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.settimeout(timeout)
    s.connect(("127.0.0.1", srv.port))
    s.sendall(request)
    if answer_begun:
        s.recv(16)
    return s


def long_answer_request(doc, accept=b"text/html"):
    # Longer than the socket buffers of both sides hold, its text and more
    # so its XHTML.
    return (b"PUT /tika HTTP/1.1\r\nHost: x\r\nAccept: " + accept + b"\r\nContent-Length: %d\r\n\r\n" % len(doc)
            + doc)


def cut_lines(srv):
    return [l for l in srv.access_lines() if l.startswith("PUT /tika 200 ") and l.endswith(" cut")]


def check_slow_readers(binary, scratch, given):
    """Fifteen and --threads more clients read a long answer a few bytes
    at a time: the workers are not theirs to hold, a normal request gets its
    answer, and once they go nothing of theirs is left in TMPDIR."""
    doc, text, long = given.doc, given.text, given.long
    # Answers past 64 KiB wait on file, as a large one would.
    # Their silence bound (60 s) is far past the client's wait, so answers
    # that held the threads could not pass for a slow machine.
    srv = Server(binary, scratch, "--threads", "2", "--in-memory", "65536", "--timeout", "60")
    stop = threading.Event()
    readers = []
    try:
        for _ in range(15 + 2):
            try:
                readers.append(reader(srv, long_answer_request(long)))
            except OSError:
                fault(f"the answer of slow reader {len(readers) + 1} never began (were the threads held?)")
                break

        def trickle():
            while not stop.wait(0.5):
                for s in readers:
                    try:
                        s.recv(64)
                    except OSError:
                        pass

        threading.Thread(target=trickle, daemon=True).start()
        if not answered(srv, doc, text, timeout=30):
            fault(f"under {len(readers)} slow readers on two threads a request was not answered whole within 30 s")
        if not wait_for(lambda: srv.spool_bytes() > 0, 10):
            fault("the answers the slow readers did not take were not held in the spool")
    finally:
        stop.set()
        for s in readers:
            s.close()
    try:
        # Gone with their answers unread: each answer is logged as cut, and
        # its spool is freed.
        if not wait_for(lambda: len(cut_lines(srv)) == len(readers), 20):
            fault(f"{len(cut_lines(srv))} of {len(readers)} answers left unread are logged as cut")
        if not wait_for(lambda: srv.spool_bytes() == 0, 20):
            fault(f"{srv.spool_bytes()} bytes still spooled after the slow readers went")
    finally:
        srv.stop()
        if srv.leftovers():
            fault(f"temporary files left: {srv.leftovers()}")


def check_send_bounds(binary, scratch, given):
    """Past its bound an answer is cut and logged as cut: a client that
    takes a little all the time is held to --min-send-rate, one that takes
    nothing to --timeout. (What the server had already handed its socket
    still reaches such a client, so the cut shows in the log.)"""
    long = given.long
    srv = Server(binary, scratch, "--timeout", "2", "--min-send-rate", "10000000", "--in-memory", "65536")
    try:
        cases = [("takes 1 KiB every 0.1 s", 1024), ("takes nothing", 0)]
        for n, (name, size) in enumerate(cases, 1):
            s = reader(srv, long_answer_request(long, b"text/plain"))
            s.settimeout(0.1)
            got = 0
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and len(cut_lines(srv)) < n:
                time.sleep(0.1)
                try:
                    got += len(s.recv(size)) if size else 0
                except OSError:
                    pass
            s.close()
            lines = cut_lines(srv)
            if len(lines) < n:
                fault(f"the answer of a reader that {name} was not cut within 30 s: {srv.access_lines()}")
            elif int(lines[-1].split()[3]) >= len(given.long_text):
                fault(f"the cut answer of a reader that {name} is logged with its whole length: {lines[-1]}")
    finally:
        srv.stop()


def check_answer_spool(binary, scratch, given):
    """An answer held for its client counts in --max-spool beside the
    bodies, and its room comes back once it goes."""
    long = given.long
    spool = 16000000
    # The body stays in memory, the answer's held bytes (more than that)
    # go to the file: what is on file only grows until the answer is made,
    # so a figure read too soon is too small, which the check below allows.
    srv = Server(binary, scratch, "--in-memory", str(len(long) + 65536), "--max-spool", str(spool), "--timeout", "60")
    try:
        s = reader(srv, long_answer_request(long))
        figures = []
        wait_for(lambda: figures.append(srv.spool_bytes()) or (len(figures) > 20 and len(set(figures[-20:])) == 1
                                                               and figures[-1] > 1000000), 20)
        held = figures[-1]
        if held < 1000000:
            fault(f"an answer its client does not take holds {held} bytes of the spool")
        size = spool - held + 1000000
        st, _, _ = srv.request("PUT", "/detect/stream", bytes(size))
        if st != 413:
            fault(f"a body of {size} bytes beside an answer holding {held} of --max-spool {spool}: {st}, not 413")
        s.close()
        if not wait_for(lambda: srv.request("PUT", "/detect/stream", bytes(size))[0] == 200, 10):
            fault("the spool an answer held was not given back once its client went")
    finally:
        srv.stop()
        if srv.leftovers():
            fault(f"temporary files left: {srv.leftovers()}")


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
            if not closed_by_server(s, 10):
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
        if not closed_by_server(held[0], 10):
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
        if not wait_for(lambda: srv.spool_bytes() >= 1400000, 20):
            fault(f"a body of 1.5 MB sent is spooled as {srv.spool_bytes()} bytes")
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
        deadline = time.monotonic() + 20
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
        # Timed from the last request instead, it would show 1.5 s or more.
        refused = [m for m in map(LOG_LINE.match, lines) if m and m.group(3) == "400"][-1:]
        if not refused or int(refused[0].group(5)) > 1000:
            fault(f"a refusal is timed from before its first byte: {refused and refused[0].group(0)}")
    finally:
        srv.stop()


if __name__ == "__main__":
    sys.exit(run_checks("limits", [check_slow_clients, check_slow_readers, check_send_bounds, check_answer_spool,
                                   check_connection_table, check_cut_one_of_two, check_bodies, check_listener,
                                   check_log]))
