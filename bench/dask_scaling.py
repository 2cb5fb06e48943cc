#!/usr/bin/python3
"""Documents per second of wmfilter.dask on a LocalCluster of 1, 2, 4 and 8
worker processes, beside `wmview convert -j` with the same counts, over the
same generated documents (2,000 by default).

    bench/dask_scaling.py [--build DIR] [--documents N] [--scale F] [--format html] [--workers 1,2,4,8]

Runs with the wmfilter package installed in the Python that runs it (for
example the venv of scripts/stages/50-python: out/python/venv/bin/python).
Each figure is the best of --repetitions runs; scaling is the rate over the
rate with one worker, divided by the worker count (1.0 is linear). Beside
them, the rate of tasks that do nothing on the same cluster: Dask's own
ceiling for one task per document, which small documents reach first
(--scale makes the documents F times longer).
"""

from __future__ import annotations

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

TOP = Path(__file__).resolve().parents[1]


def generate(folder: Path, count: int, wmwrite: Path, scale: float = 1.0) -> list[str]:
    """`count` documents of 3 to 55 KiB (times `scale`) of text with attributes and tabs."""
    folder.mkdir(parents=True, exist_ok=True)

    def one(i: int) -> str:
        paras = int((20 + (i * 37) % 300) * scale)
        body = "\n\n".join(
            f"{{attr4}}Item {i}.{j}{{/attr4}}{{tab}}" + "lorem ipsum dolor sit amet " * (6 + (i + j) % 9)
            for j in range(paras))
        src, doc = folder / f"doc{i:05}.wmt", folder / f"doc{i:05}.wm"
        src.write_text("@tabs 12 24\n" + body + "\n")
        subprocess.run([str(wmwrite), str(src), "-o", str(doc)], check=True, capture_output=True)
        src.unlink()
        return str(doc)

    with ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        return list(pool.map(one, range(count)))


def time_wmview(wmview: Path, library: Path, paths: list[str], fmt: str, jobs: int, out: Path) -> float:
    shutil.rmtree(out, ignore_errors=True)
    start = time.perf_counter()
    subprocess.run([str(wmview), "--filter", str(library), "convert", "-f", fmt, "-d", str(out),
                    "-j", str(jobs), *paths], check=True, capture_output=True)
    return time.perf_counter() - start


def _nothing(x):
    return x


def time_dask(paths: list[str], fmt: str, workers: int, out: Path, library: Path,
              reps: int) -> tuple[float, float]:
    """The best time of the conversion, and of as many tasks that do nothing."""
    from distributed import Client, LocalCluster

    from wmfilter.dask import convert

    best = idle = float("inf")
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        # Each worker loads the library once; that start belongs to the cluster.
        client.run(lambda: __import__("wmfilter").load_library(str(library)) and None)
        for _ in range(reps):
            shutil.rmtree(out, ignore_errors=True)
            start = time.perf_counter()
            summary = convert(paths, str(out), fmt, client, library=str(library))
            best = min(best, time.perf_counter() - start)
            if summary.failed:
                raise SystemExit(f"dask_scaling: {summary.failed} documents failed:\n{summary.failures}")
            start = time.perf_counter()
            client.gather(client.map(_nothing, range(len(paths)), pure=False))
            idle = min(idle, time.perf_counter() - start)
    return best, idle


def main() -> int:
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", type=Path, default=Path(os.environ.get("WMF_OUT", TOP / "out")) / "build64")
    p.add_argument("--documents", type=int, default=2000)
    p.add_argument("--scale", type=float, default=1.0, help="documents this many times longer")
    p.add_argument("--format", default="html")
    p.add_argument("--workers", default="1,2,4,8")
    p.add_argument("--repetitions", type=int, default=3)
    a = p.parse_args()
    wmview, wmwrite = a.build / "wmview", a.build / "tools" / "wmwrite" / "wmwrite"
    library = a.build / "libwmfilter.so"
    for f in (wmview, wmwrite, library):
        if not f.exists():
            raise SystemExit(f"dask_scaling: {f} is missing (build the project, or give --build)")
    counts = [int(w) for w in a.workers.split(",")]

    with tempfile.TemporaryDirectory(prefix="wmf-dask-bench-") as tmp:
        work = Path(tmp)
        paths = generate(work / "in", a.documents, wmwrite, a.scale)
        mib = sum(os.path.getsize(q) for q in paths) / (1 << 20)
        print(f"{len(paths)} documents, {mib:.0f} MiB, -f {a.format}, {os.cpu_count()} processors")
        print(f"{'workers':>7}  {'dask docs/s':>11}  {'scaling':>7}  {'wmview -j docs/s':>16}  {'scaling':>7}"
              f"  {'dask no-op tasks/s':>18}")
        base_dask = base_wmview = None
        for w in counts:
            d, idle = time_dask(paths, a.format, w, work / "dask", library, a.repetitions)
            v = min(time_wmview(wmview, library, paths, a.format, w, work / "wmview")
                    for _ in range(a.repetitions))
            rate_d, rate_v = len(paths) / d, len(paths) / v
            base_dask = base_dask or rate_d / w
            base_wmview = base_wmview or rate_v / w
            print(f"{w:>7}  {rate_d:>11.0f}  {rate_d / (base_dask * w):>7.2f}  {rate_v:>16.0f}  "
                  f"{rate_v / (base_wmview * w):>7.2f}  {len(paths) / idle:>18.0f}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
