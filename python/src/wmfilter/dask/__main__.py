"""python3 -m wmfilter.dask --scheduler tcp://HOST:8786 -f html -d OUT IN...

Converts documents on a Dask cluster (or, without --scheduler, on a
LocalCluster of this machine), with a progress bar; prints the summary and
each failure, and exits 1 when any document failed. --failures and
--report are written whatever happens, a Ctrl-C or a lost cluster too,
with a line for every document done by then."""

from __future__ import annotations

import argparse
import sys

from .. import _core
from . import Summary, _frame, convert, expand_paths


def main(argv: list[str] | None = None) -> int:
    p = argparse.ArgumentParser(prog="python3 -m wmfilter.dask",
                                description="Convert WordMARC documents on a Dask cluster.")
    p.add_argument("--scheduler", metavar="ADDRESS",
                   help="the cluster's scheduler, e.g. tcp://HOST:8786 (default: a LocalCluster here)")
    p.add_argument("--workers", type=int, default=None, help="LocalCluster worker processes")
    p.add_argument("-f", "--format", default="text", type=str.lower, choices=list(_core.formats()))
    p.add_argument("-d", "--dir", required=True, help="output folder or URL")
    p.add_argument("--filter", metavar="PATH", help="libwmfilter.so on the workers")
    p.add_argument("--failures", metavar="CSV", help="also write the failures (and files skipped) as CSV")
    p.add_argument("--report", metavar="CSV", help="also write a line for every document as CSV")
    p.add_argument("inputs", nargs="+", metavar="IN", help="files, folders, globs or fsspec URLs")
    a = p.parse_args(argv)

    from distributed import Client, LocalCluster
    from tqdm import tqdm

    paths = expand_paths(a.inputs)
    cluster = None
    if a.scheduler:
        client = Client(a.scheduler)
    else:
        cluster = LocalCluster(n_workers=a.workers, threads_per_worker=1, processes=True)
        client = Client(cluster)
    done = []
    summary = None
    try:
        with tqdm(total=len(paths), unit="doc", file=sys.stderr) as bar:
            def step(r):
                done.append(r)
                if not r.ok:
                    bar.write(f"wmfilter: {r.file}: {r.reason}", file=sys.stderr)
                bar.update(1)

            summary = convert(paths, a.dir, a.format, client, library=a.filter, progress=step)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
        written = summary if summary is not None else Summary(_frame(done))
        if a.failures:
            written.failures.to_csv(a.failures, index=False)
        if a.report:
            written.results.to_csv(a.report, index=False)
    print(summary)
    return 1 if summary.failed else 0


if __name__ == "__main__":
    sys.exit(main())
