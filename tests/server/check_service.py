#!/usr/bin/env python3
"""wmfilter-server as the systemd service the tree installs, on a machine
where systemd is not running: the units as the install rules put them
under ROOT (a DESTDIR), checked by systemd-analyze and run as systemd
would run them:

    check_service.py ROOT WMVIEW DOC.wm

`systemd-analyze verify` finds nothing to say and `systemd-analyze
security --offline=true` rates the service 2.0 or lower; the service's
ExecStart line, started as systemd starts it for its socket (the socket
the .socket file describes, as fd 3, LISTEN_FDS=1 and LISTEN_PID its own
pid), answers on that socket; variables meant for another process, or a
socket that is not one listening socket, are told apart."""
import glob
import http.client
import os
import re
import shlex
import signal
import socket
import subprocess
import sys
import tempfile
import time

from server_harness import fault, report, wmview

MOST_EXPOSURE = 2.0


def unit(path):
    """A unit file's settings: {section: [(key, value)...]}, every value of
    a repeated key kept in order."""
    sections, current = {}, None
    for raw in open(path):
        line = raw.strip()
        if not line or line[0] in "#;":
            continue
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1], [])
        elif "=" in line and current is not None:
            key, value = line.split("=", 1)
            current.append((key.strip(), value.strip()))
    return sections


def setting(parsed, section, key):
    return [v for k, v in parsed.get(section, []) if k == key]


def exec_start(service):
    """The command of the last ExecStart= (an empty one clears those before
    it), without systemd's prefixes."""
    lines = [v for v in setting(service, "Service", "ExecStart") if v]
    return shlex.split(lines[-1].lstrip("-@:+!"))


def run_as_systemd(argv, root, listener, scratch, listen_pid=None, listen_fds="1", extra=()):
    """Starts argv as systemd starts a socket-activated service: the socket
    at fd 3, LISTEN_FDS and LISTEN_PID (the process's own pid, unless told
    otherwise). The program path is read under ROOT."""
    program = os.path.join(root, argv[0].lstrip("/"))
    log = open(os.path.join(scratch, f"service{time.time_ns()}.log"), "w+")
    pid = os.fork()
    if pid == 0:
        try:
            os.dup2(log.fileno(), 2)
            if listener.fileno() != 3:
                os.dup2(listener.fileno(), 3)
            os.set_inheritable(3, True)
            env = {"PATH": "/usr/bin:/bin", "TMPDIR": scratch, "LISTEN_FDS": listen_fds,
                   "LISTEN_PID": str(listen_pid if listen_pid is not None else os.getpid())}
            os.execve(program, [program, *argv[1:], *extra], env)
        finally:
            os._exit(127)
    return pid, log


def wait_for_line(log, pattern, pid, timeout=20):
    deadline = time.time() + timeout
    while time.time() < deadline:
        log.seek(0)
        text = log.read()
        m = re.search(pattern, text)
        if m:
            return m
        if os.waitpid(pid, os.WNOHANG)[0]:
            raise SystemExit(f"the service exited before it listened: {text[:300]!r}")
        time.sleep(0.05)
    return None


def wait_exit(pid, timeout=20):
    deadline = time.time() + timeout
    while time.time() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.05)
    return stop(pid)


def stop(pid):
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        _, status = os.waitpid(pid, 0)
    except ChildProcessError:
        return None
    return os.waitstatus_to_exitcode(status)


def request(port, method, path, body=None):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        c.request(method, path, body=body, headers={"Accept": "text/plain"})
        r = c.getresponse()
        return r.status, r.read()
    finally:
        c.close()


def check_analyze(root, service_path, socket_path, scratch):
    """The units as installed, their program read under ROOT."""
    copies = []
    for path in (service_path, socket_path):
        text = open(path).read()
        argv = exec_start(unit(service_path))
        text = text.replace(f"ExecStart={argv[0]}", f"ExecStart={os.path.join(root, argv[0].lstrip('/'))}")
        copy = os.path.join(scratch, os.path.basename(path))
        with open(copy, "w") as f:
            f.write(text)
        copies.append(copy)
    manpath = ":".join(glob.glob(os.path.join(root, "**/share/man"), recursive=True))
    env = dict(os.environ, MANPATH=manpath, SYSTEMD_LOG_COLOR="0")
    r = subprocess.run(["systemd-analyze", "verify", *copies], capture_output=True, text=True, timeout=120,
                       env=env, cwd=scratch)
    if r.returncode != 0 or r.stdout.strip() or r.stderr.strip():
        fault(f"systemd-analyze verify: status {r.returncode}: {(r.stdout + r.stderr).strip()[:500]}")
    r = subprocess.run(["systemd-analyze", "security", "--offline=true", "--no-pager", copies[0]],
                       capture_output=True, text=True, timeout=120, env=env, cwd=scratch)
    m = re.search(r"Overall exposure level for \S+: (\d+\.\d+)", r.stdout + r.stderr)
    if m is None:
        fault(f"systemd-analyze security gave no rating: {(r.stdout + r.stderr)[-300:]}")
        return
    print(f"service: systemd-analyze security --offline=true rates it {m.group(1)}", flush=True)
    if float(m.group(1)) > MOST_EXPOSURE:
        exposed = [line for line in r.stdout.splitlines() if line.startswith("\u2717")]
        fault(f"the service's exposure is {m.group(1)}, above {MOST_EXPOSURE}: {exposed}")


def listener_for(socket_unit):
    """The socket the .socket file describes, on a port the kernel picks."""
    streams = setting(socket_unit, "Socket", "ListenStream")
    address = streams[-1]
    host = address.rsplit(":", 1)[0] if ":" in address else "0.0.0.0"
    backlog = int((setting(socket_unit, "Socket", "Backlog") or ["128"])[-1])
    s = socket.socket()
    s.bind((host.strip("[]"), 0))
    s.listen(backlog)
    return s


def check_activation(root, service_path, socket_path, wmview_bin, doc, scratch):
    argv = exec_start(unit(service_path))
    if not argv[0].endswith("/wmfilter-server"):
        fault(f"ExecStart runs {argv}")
        return
    listener = listener_for(unit(socket_path))
    port = listener.getsockname()[1]
    pid, log = run_as_systemd(argv, root, listener, scratch)
    m = wait_for_line(log, r"listening on (\S+)", pid)
    if m is None or m.group(1) != f"127.0.0.1:{port}":
        fault(f"the service did not take the socket it was given (port {port}): {log.read()[:300]!r}")
        stop(pid)
        return
    text = wmview(wmview_bin, "-f", "text", doc)
    if request(port, "GET", "/version")[0] != 200 or request(port, "PUT", "/tika", open(doc, "rb").read()) != (200, text):
        fault("the socket-activated service does not answer /version and /tika as the server does")
    status = stop(pid)
    if status != 0:
        fault(f"the service exited {status} after SIGTERM")
    listener.close()

    # Variables meant for another process are not this one's: it listens
    # where its command line says. Two sockets, or fd 3 not listening, is
    # an error in one line.
    listener = listener_for(unit(socket_path))
    pid, log = run_as_systemd(argv, root, listener, scratch, listen_pid=1, extra=("--listen", "127.0.0.1:0"))
    m = wait_for_line(log, r"listening on \S+:(\d+)", pid)
    if m is None or int(m.group(1)) == listener.getsockname()[1]:
        fault(f"another process's LISTEN_PID: the server took the socket, or did not listen: {log.read()[:200]!r}")
    stop(pid)
    listener.close()
    with open(os.path.join(scratch, "not-a-socket"), "w+") as plain:
        for what, fd, fds, error in (("two sockets", listener_for(unit(socket_path)), "2", "2 sockets"),
                                     ("fd 3 a plain file", plain, "1", "not a stream socket")):
            pid, log = run_as_systemd(argv, root, fd, scratch, listen_fds=fds)
            status = wait_exit(pid)
            log.seek(0)
            lines = log.read().splitlines()
            if status != 1 or len(lines) != 1 or error not in lines[0]:
                fault(f"{what}: status {status}, {lines}, not one line and status 1")
            if fd is not plain:
                fd.close()


def main():
    root, wmview_bin, doc = sys.argv[1:4]
    found = glob.glob(os.path.join(root, "**/systemd/system/wmfilter-server.service"), recursive=True)
    if len(found) != 1:
        fault(f"the install rules put {len(found)} wmfilter-server.service under {root}")
        return report("service")
    service_path = found[0]
    socket_path = os.path.join(os.path.dirname(service_path), "wmfilter-server.socket")
    if not os.path.exists(socket_path):
        fault("no wmfilter-server.socket beside the service")
        return report("service")
    with tempfile.TemporaryDirectory() as scratch:
        check_analyze(root, service_path, socket_path, scratch)
        check_activation(root, service_path, socket_path, wmview_bin, doc, scratch)
        if [f for f in os.listdir(scratch) if not f.endswith((".log", ".service", ".socket", "not-a-socket"))]:
            fault(f"the service left files in its TMPDIR: {os.listdir(scratch)}")
    return report("service")


if __name__ == "__main__":
    sys.exit(main())
