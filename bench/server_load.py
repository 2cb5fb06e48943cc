#!/usr/bin/env python3
"""wmfilter-server under load: documents and MB per second for 1, 4 and 16
concurrent clients, on small documents and on the 64 MiB benchmark document,
beside `wmview convert -j` on the same documents; and the server's peak RSS
while 16 clients upload the 64 MiB document at once. A benchmark: it reports
figures and judges nothing.

    bench/server_load.py [--build-dir out/build64] [--bench-dir out/bench] [--small N]
"""
import argparse
import concurrent.futures
import http.client
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

MB = 1e6


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def put(port, data):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
    c.request("PUT", "/tika", body=data, headers={"Accept": "text/plain"})
    r = c.getresponse()
    r.read()
    c.close()
    return r.status


def rate(port, docs, clients):
    start = time.perf_counter()
    with concurrent.futures.ThreadPoolExecutor(clients) as pool:
        statuses = list(pool.map(lambda d: put(port, d), docs))
    seconds = time.perf_counter() - start
    assert all(s == 200 for s in statuses), statuses[:5]
    return len(docs) / seconds, sum(map(len, docs)) / seconds / MB


def peak_rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def convert_rate(wmview, paths, jobs, out):
    shutil.rmtree(out, ignore_errors=True)
    start = time.perf_counter()
    subprocess.run([wmview, "convert", "-j", str(jobs), "-f", "text", "-d", out, *paths],
                   check=True, capture_output=True)
    seconds = time.perf_counter() - start
    return len(paths) / seconds, sum(os.path.getsize(p) for p in paths) / seconds / MB


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", default="out/build64")
    ap.add_argument("--bench-dir", default="out/bench")
    ap.add_argument("--small", type=int, default=2000)
    a = ap.parse_args()
    server = os.path.join(a.build_dir, "wmfilter-server")
    wmview = os.path.join(a.build_dir, "wmview")
    random_doc = os.path.join(a.build_dir, "testkit", "random_document")
    doc_bin = os.path.join(a.bench_dir, "bench", "wmf_bench_doc")

    work = tempfile.mkdtemp()
    try:
        paths = []
        for seed in range(a.small):
            p = os.path.join(work, f"small{seed}.wm")
            subprocess.run([random_doc, str(seed % 200 + 1), p], check=True)
            paths.append(p)
        small = [open(p, "rb").read() for p in paths]
        big_path = os.path.join(work, "typical64.wmd")
        subprocess.run([doc_bin, "typical", "64", big_path], check=True)
        big = open(big_path, "rb").read()

        port = free_port()
        proc = subprocess.Popen([server, "--listen", f"127.0.0.1:{port}", "--threads", "16",
                                 "--max-body", str(1 << 30)], stderr=subprocess.DEVNULL)
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)

        print(f"small documents: {len(small)}, {sum(map(len, small)) / len(small) / 1024:.1f} KiB on average")
        print(f"{'clients':>8} {'server docs/s':>14} {'server MB/s':>12} {'convert -j docs/s':>18} {'convert MB/s':>13}")
        for clients in (1, 4, 16):
            d, m = rate(port, small, clients)
            cd, cm = convert_rate(wmview, paths, clients, os.path.join(work, "conv"))
            print(f"{clients:>8} {d:>14.0f} {m:>12.1f} {cd:>18.0f} {cm:>13.1f}")
        print("the 64 MiB document:")
        for clients in (1, 4, 16):
            d, m = rate(port, [big] * clients, clients)
            cd, cm = convert_rate(wmview, [big_path] * 1, 1, os.path.join(work, "conv")) if clients == 1 else (0, 0)
            extra = f"   wmview convert: {cm:.1f} MB/s" if clients == 1 else ""
            print(f"{clients:>8} clients: {d:.2f} docs/s, {m:.1f} MB/s{extra}")
        print(f"server peak RSS after 16 clients uploaded 64 MiB each: {peak_rss_mib(proc.pid):.0f} MiB")
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=60)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
