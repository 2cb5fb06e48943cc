"""Paragraphs are read chunk by chunk: iterating a 256 MiB document keeps
the process small."""

from __future__ import annotations

import subprocess
import sys
import textwrap

from conftest import grow_document, write_document

SIZE = 256 << 20
LIMIT_KIB = 64 << 10


def test_a_256_mib_document_iterates_in_little_memory(tmp_path):
    para = "Lorem ipsum dolor sit amet, {attr4}consectetur{/attr4} adipiscing elit. " * 56
    base = write_document(tmp_path / "base.wm", (para + "\n\n") * 256).read_bytes()
    big = grow_document(tmp_path / "big.wm", base, SIZE)
    assert big.stat().st_size >= SIZE
    # A process of its own, so that its peak is the iteration's alone.
    script = textwrap.dedent(f"""
        import wmfilter
        count = chars = 0
        with wmfilter.open({str(big)!r}) as doc:
            for p in doc.paragraphs():
                count += 1
                chars += sum(len(r.text) for r in p.runs)
        # The peak of this program alone (getrusage's would count the parent's
        # before exec too).
        hwm = next(l for l in open("/proc/self/status") if l.startswith("VmHWM:"))
        print(count, chars, hwm.split()[1])
    """)
    r = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=110,
                       check=True)
    count, chars, peak_kib = map(int, r.stdout.split())
    print(f"{count} paragraphs, {chars} characters, peak RSS {peak_kib} KiB")
    assert chars > SIZE * 0.8, "every paragraph was read"
    assert count > 60000
    assert peak_kib < LIMIT_KIB, f"peak RSS {peak_kib} KiB"
