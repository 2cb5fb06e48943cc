#!/usr/bin/python3
"""Documents per second of `wmview convert -j N` for N = 1, 2, 4 and 8 over
the same generated small documents as bench/dask_scaling.py (2,000 by
default), each count into a fresh folder, and the scaling: the rate over the
rate with one job, divided by the job count (1.0 is linear).

    bench/convert_scaling.py [--build DIR] [--baseline DIR] [--documents N] [--format html] [--jobs 1,2,4,8]

--baseline names another build (of an earlier commit, say) measured in turn
with this one on the same documents, for a before and after from one run.

Each figure is the best of --repetitions runs. The file system is synced
before each run, so that a run does not pay for the writes of another, and
the outputs are removed only at the end (a file system slows down when it
makes files just after it removed many).

Beside each count, what the machine allows: as many separate `convert -j 1`
processes, each converting its share into the same folder (nothing shared
but the machine, the file system and the folder). On a busy machine, or one whose
clock drops with more cores at work, that is well under 1.0, and one
`convert -j N` cannot do better; the load average is printed too.
"""

from __future__ import annotations

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from dask_scaling import TOP, generate  # noqa: E402


def time_convert(wmview: Path, library: Path, paths: list[str], fmt: str, jobs: int, out: Path) -> float:
    os.sync()
    start = time.perf_counter()
    subprocess.run([str(wmview), "--filter", str(library), "convert", "-f", fmt, "-d", str(out),
                    "-j", str(jobs), *paths], check=True, capture_output=True)
    return time.perf_counter() - start


def time_separate(wmview: Path, library: Path, paths: list[str], fmt: str, jobs: int, out: Path) -> float:
    """Seconds for `jobs` separate `convert -j 1` processes to convert their shares into one folder."""
    shares = [paths[k::jobs] for k in range(jobs)]
    os.sync()
    start = time.perf_counter()
    running = [subprocess.Popen([str(wmview), "--filter", str(library), "convert", "-j", "1", "-f", fmt,
                                 "-d", str(out), *share],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
               for k, share in enumerate(shares)]
    for proc in running:
        if proc.wait() != 0:
            raise SystemExit("convert_scaling: a separate wmview failed")
    return time.perf_counter() - start


def tools(build: Path) -> tuple[Path, Path, Path]:
    """wmview, wmwrite and the library of a build folder."""
    found = (build / "wmview", build / "tools" / "wmwrite" / "wmwrite", build / "libwmfilter.so")
    for f in found:
        if not f.exists():
            raise SystemExit(f"convert_scaling: {f} is missing (build the project, or give --build)")
    return found


def main() -> int:
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", type=Path, default=Path(os.environ.get("WMF_OUT", TOP / "out")) / "build64")
    p.add_argument("--baseline", type=Path, help="another build, measured in turn with --build")
    p.add_argument("--documents", type=int, default=2000)
    p.add_argument("--format", default="html")
    p.add_argument("--jobs", default="1,2,4,8")
    p.add_argument("--repetitions", type=int, default=5)
    a = p.parse_args()
    builds = {"this": tools(a.build)}
    separate = "separate"
    if a.baseline:
        builds["baseline"] = tools(a.baseline)
    wmwrite = builds["this"][1]

    with tempfile.TemporaryDirectory(prefix="wmf-convert-bench-", dir=os.environ.get("TMPDIR")) as tmp:
        work = Path(tmp)
        paths = generate(work / "in", a.documents, wmwrite)
        mib = sum(os.path.getsize(q) for q in paths) / (1 << 20)
        print(f"{len(paths)} documents, {mib:.0f} MiB, -f {a.format}, {os.cpu_count()} processors, "
              f"load average {os.getloadavg()[0]:.1f}")
        print(f"{'build':>8}  {'jobs':>4}  {'docs/s':>7}  {'scaling':>7}  {'load':>5}")
        names = [*builds, separate]
        base = {name: None for name in names}
        runs = 0
        for jobs in [int(j) for j in a.jobs.split(",")]:
            best = {name: float("inf") for name in names}
            for _ in range(a.repetitions):
                for name, (wmview, _, library) in builds.items():
                    runs += 1
                    seconds = time_convert(wmview, library, paths, a.format, jobs, work / f"out{runs}")
                    best[name] = min(best[name], seconds)
                wmview, _, library = builds["this"]
                runs += 1
                seconds = time_separate(wmview, library, paths, a.format, jobs, work / f"out{runs}")
                best[separate] = min(best[separate], seconds)
            for name in names:
                rate = len(paths) / best[name]
                base[name] = base[name] or rate / jobs
                print(f"{name:>8}  {jobs:>4}  {rate:>7.0f}  {rate / (base[name] * jobs):>7.2f}  "
                      f"{os.getloadavg()[0]:>5.1f}", flush=True)
        for out in work.glob("out*"):
            shutil.rmtree(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
