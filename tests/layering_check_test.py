#!/usr/bin/env python3
"""The layering check can fail: each arrow broken by one include in a scratch
copy of the tree's sources is reported, on its line, and nothing else is.

    layering_check_test.py TOP"""
import pathlib
import shutil
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import layering_check  # noqa: E402

# (file, the include put at its end, the fault the check must give for it).
CASES = [
    ("cli/main.cpp", "reader/text_loop.h", "cli must not include reader/text_loop.h (reader)"),
    ("cli/main.cpp", "filter/instance.h", "cli must not include filter/instance.h (filter)"),
    ("server/main.cpp", "io/char_file.h", "server must not include io/char_file.h (io)"),
    ("web/module.cpp", "reader/records.h", "web must not include reader/records.h (reader)"),
    ("python/csrc/core.cpp", "writer/doc_builder.h", "python/csrc must not include writer/doc_builder.h (writer)"),
    ("tools/wmwrite/wmwrite.cpp", "host/session/loader.h",
     "tools must not include host/session/loader.h (host/session)"),
    ("filter/info.cpp", "host/calls/call.h", "filter must not include host/calls/call.h (host/calls)"),
    ("io/char_file.cpp", "reader/records.h", "io must not include reader/records.h (reader)"),
    ("writer/doc_builder.h", "wmfilter/wmfilter.h", "writer must not include wmfilter/wmfilter.h (include)"),
    ("host/model/document_model.cpp", "host/render/renderer.h",
     "host/model must not include host/render/renderer.h (host/render)"),
    ("host/render/renderer.cpp", "host/session/loader.h",
     "host/render must not include host/session/loader.h (host/session)"),
    ("host/sources/memory_file.cpp", "host/session/loader.h",
     "host/sources must not include host/session/loader.h (host/session)"),
    ("host/forensics/identification.cpp", "host/session/loader.h",
     "host/forensics must not include host/session/loader.h (host/session)"),
    ("host/session/loader.cpp", "testkit/memory_file.h", "product code includes testkit/memory_file.h (testkit)"),
    ("cli/main.cpp", "tests/host/host_fixtures.h", "product code includes tests/host/host_fixtures.h (tests)"),
    ("reader/text_loop.cpp", "fuzz/fuzz_host.h", "product code includes fuzz/fuzz_host.h (fuzz)"),
    ("testkit/memory_file.cpp", "tests/support/read_helpers.h",
     "testkit must not include tests/support/read_helpers.h (tests)"),
    ("testkit/memory_file.cpp", "host/session/loader.h",
     "testkit must not include host/session/loader.h (host/session)"),
    ("tests/record_test.cpp", "fuzz/fuzz_host.h", "tests must not include fuzz/fuzz_host.h (fuzz)"),
    ("fuzz/document_fuzzer.cpp", "bench/support/host.h", "fuzz must not include bench/support/host.h (bench)"),
    ("bench/read_bench.cpp", "tests/support/read_helpers.h",
     "bench must not include tests/support/read_helpers.h (tests)"),
    ("examples/minimal_host.c", "reader/records.h", "examples must not include reader/records.h (reader)"),
]


def scratch_copy(top, into):
    """The tree's sources and its list of sources, nothing else."""
    for path in layering_check.sources(top):
        target = into / path.relative_to(top)
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(path, target)
    (into / "cmake").mkdir(exist_ok=True)
    shutil.copyfile(top / "cmake" / "sources.cmake", into / "cmake" / "sources.cmake")


def main():
    top = pathlib.Path(sys.argv[1]).resolve()
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        scratch_copy(top, scratch)
        baseline = layering_check.include_faults(scratch)
        if baseline:
            failures.append(f"the tree itself has faults: {baseline[:3]}")
        for file, include, fault in CASES:
            path = scratch / file
            made = not path.is_file()  # a room's file renamed since: one of its own does
            if made:
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text("// made by the test\n")
            before = path.read_text()
            path.write_text(before + f'#include "{include}"\n')
            line = len(before.splitlines()) + 1
            got = layering_check.include_faults(scratch)
            want = [f"{file}:{line}: {fault}"]
            if got != want:
                failures.append(f"{file} including {include}: the check says {got}, not {want}")
            path.write_text(before)
            if made:
                path.unlink()
        # A room the check does not know, and the exit status a fault gives.
        (scratch / "plugins").mkdir()
        (scratch / "plugins" / "new.cpp").write_text("// a room of its own\n")
        run = subprocess.run([sys.executable, str(HERE / "layering_check.py"), str(scratch)],
                             capture_output=True, text=True, timeout=60)
        want = "plugins/new.cpp: in no room the layering check knows (plugins)\nlayering: 1 faults\n"
        if run.returncode != 1 or run.stdout != want:
            failures.append(f"a file in a new room: status {run.returncode}, said {run.stdout!r}")
    for f in failures:
        print("layering_check_test: " + f, file=sys.stderr)
    print(f"layering_check_test: {len(CASES) + 1} broken arrows, {len(failures)} not reported as they should be")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
