#!/usr/bin/env python3
"""wmfilter-server stopped by SIGTERM, on loopback:

    check_stop.py SERVER WMVIEW DOC.wm BIG.wm

The listener closes at once and slow clients do not hold the exit (a
body too slow to arrive within the grace gets 503 at once); the
requests in flight are answered whole; under a flood of keep-alive
requests no answer is cut and the log agrees with what the clients got;
an answer nobody reads is cut when --stop-timeout runs out, logged as cut,
and the process exits within it."""
import signal
import socket
import sys
import threading
import time

from server_harness import Server, fault, raw_exchange, read_response, run_checks, statuses


def put(data, *fields):
    return (b"PUT /tika HTTP/1.1\r\nHost: x\r\nAccept: text/plain\r\n" + b"".join(f + b"\r\n" for f in fields)
            + b"Content-Length: %d\r\n\r\n" % len(data) + data)


def refused(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=2).close()
        return False
    except OSError:
        return True


def check_slow_clients(binary, scratch, given):
    srv = Server(binary, scratch)
    slow = []
    for _ in range(2):
        s = srv.connect()
        s.sendall(b"PUT /tika HTTP/1.1\r\nHost: x\r\n")
        slow.append(s)
    slow.append(srv.connect())  # silent
    # A body that at its pace would take hours.
    trickle = srv.connect()
    trickle.sendall(b"PUT /tika HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n")
    for _ in range(4):
        trickle.sendall(b"x")
        time.sleep(0.3)
    started = time.time()
    srv.proc.send_signal(signal.SIGTERM)
    time.sleep(0.2)
    if not refused(srv.port):
        fault("the listener still took connections after SIGTERM")
    status = srv.stop(timeout=30)
    took = time.time() - started
    if status != 0 or took > 3:
        fault(f"with slow clients the server exited {status} {took:.1f} s after SIGTERM")
    if statuses(raw_exchange(trickle, b"", timeout=2)) != [503]:
        fault("a body too slow to arrive before the stop did not get 503")
    for s in slow + [trickle]:
        s.close()


def check_in_flight(binary, scratch, given):
    doc, text = given.doc, given.text
    # 16 clients have sent half of their bodies when SIGTERM comes, send
    # the rest after it, and each still gets its whole answer.
    srv = Server(binary, scratch, "--threads", "8", "--in-memory", "2000")
    socks = []
    for _ in range(16):
        c = srv.connect()
        c.sendall(put(doc)[:-(len(doc) // 2)])
        socks.append(c)
    time.sleep(0.5)
    srv.proc.send_signal(signal.SIGTERM)
    time.sleep(0.2)
    answered = 0
    for c in socks:
        c.sendall(doc[-(len(doc) // 2):])
        answer = read_response(c)
        if answer and answer[0] == 200 and answer[2] == text and answer[1].get("connection") == "close":
            answered += 1
        c.close()
    if answered != 16:
        fault(f"of 16 requests in flight at SIGTERM, {16 - answered} were not answered whole with Connection: close")
    if srv.stop() != 0:
        fault("the server did not exit 0 after SIGTERM under load")
    if srv.leftovers():
        fault(f"temporary files left: {srv.leftovers()}")


def check_flood(binary, scratch, given):
    doc, text = given.doc, given.text
    srv = Server(binary, scratch, "--threads", "4")
    whole = []
    broken = []
    lock = threading.Lock()
    stop = threading.Event()

    def client():
        while not stop.is_set():
            try:
                s = srv.connect(timeout=10)
            except OSError:
                return
            with s:
                while True:
                    try:
                        s.sendall(put(doc))
                    except OSError:
                        break
                    answer = read_response(s)
                    if answer is None:
                        break  # closed before an answer began: a request never answered
                    with lock:
                        (whole if answer[0] == 200 and answer[2] == text else broken).append(answer[0])
                    if answer[1].get("connection") == "close":
                        break

    threads = [threading.Thread(target=client) for _ in range(8)]
    for t in threads:
        t.start()
    time.sleep(1)
    srv.proc.send_signal(signal.SIGTERM)
    status = srv.proc.wait(timeout=40)
    stop.set()
    for t in threads:
        t.join(timeout=20)
    logged = [l for l in srv.access_lines() if l.startswith("PUT /tika 200 ") and not l.endswith(" cut")]
    if broken:
        fault(f"under a keep-alive flood at SIGTERM, {len(broken)} answers came cut or wrong: {broken[:5]}")
    if len(logged) != len(whole):
        fault(f"{len(logged)} answers logged as whole, {len(whole)} received whole")
    if status != 0:
        fault(f"the server exited {status} after SIGTERM under a flood")


def check_grace(binary, scratch, given):
    big = given.big
    # A client that never reads its long answer: at --stop-timeout it is cut.
    srv = Server(binary, scratch, "--stop-timeout", "3", "--timeout", "60")
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.connect(("127.0.0.1", srv.port))
    # Twenty long answers in a row: more than the socket buffers hold.
    s.sendall(put(big) * 20)
    slow_body = srv.connect()
    slow_body.sendall(b"PUT /tika HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nabc")
    time.sleep(1)
    started = time.time()
    srv.proc.send_signal(signal.SIGTERM)
    status = srv.stop(timeout=30)
    took = time.time() - started
    if status != 0 or took > 3.5:
        fault(f"with an answer nobody reads, the server exited {status} {took:.1f} s after SIGTERM (--stop-timeout 3)")
    lines = srv.access_lines()
    if not any(l.startswith("PUT /tika 200 ") and l.endswith(" cut") for l in lines):
        fault(f"the answer cut at the stop is not logged as cut: {lines}")
    if statuses(raw_exchange(slow_body, b"", timeout=2)) != [503]:
        fault("a body still arriving at the stop's end did not get 503")
    s.close()
    slow_body.close()


if __name__ == "__main__":
    sys.exit(run_checks("stop", [check_slow_clients, check_in_flight, check_flood, check_grace]))
