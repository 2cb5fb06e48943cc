"""What the package's tests share: the build's wmview and wmwrite (from
$WMF_OUT/build64), the samples, and documents written with wmwrite."""

from __future__ import annotations

import os
import subprocess
from pathlib import Path

import pytest

TOP = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("WMF_OUT", TOP / "out")) / "build64"
WMVIEW = BUILD / "wmview"
WMWRITE = BUILD / "tools" / "wmwrite" / "wmwrite"
LIBRARY = Path(os.environ.get("WMFILTER_LIBRARY", BUILD / "libwmfilter.so"))
SAMPLES = sorted((TOP / "samples").glob("*.wm"))


def pytest_configure(config):
    for tool in (WMVIEW, WMWRITE, LIBRARY):
        if not tool.exists():
            raise pytest.UsageError(f"{tool} is missing: build the project first (or set WMF_OUT)")
    os.environ["WMFILTER_LIBRARY"] = str(LIBRARY)


def wmview(*args: str, check: bool = True) -> subprocess.CompletedProcess:
    return subprocess.run([str(WMVIEW), "--filter", str(LIBRARY), *args], capture_output=True,
                          check=check, timeout=120)


def write_document(path: Path, markup: str) -> Path:
    """A WordMARC document made by wmwrite from its markup."""
    src = path.with_suffix(".wmt")
    src.write_text(markup, encoding="latin-1")
    subprocess.run([str(WMWRITE), str(src), "-o", str(path)], check=True, capture_output=True, timeout=60)
    src.unlink()
    return path


# Markup that uses most of what the model carries: attributes, specials,
# tabs (decimal ones too), an indent, paragraph mode and line breaks.
RICH = """@margins 6 70
@tabs 8 16 24
@align . . .
{attr4}Bold{/attr4} plain {attr2:under} E=mc{above:2} H{below:2}O {attr12:x}.

{indent 4}Indented, with required space{byte 7}and hyphen{byte 6}here.

{paramode}Set off until{br}the line end.

Item{tab}Unit{par}
Pen{dtab}1.25{dtab}10.5{par}
"""


@pytest.fixture(scope="session")
def rich_doc(tmp_path_factory) -> Path:
    return write_document(tmp_path_factory.mktemp("docs") / "rich.wm", RICH)


def records(data: bytes) -> list[bytes]:
    """The document's records, split by their length fields."""
    out, at = [], 0
    while at + 2 <= len(data):
        high, low = data[at], data[at + 1]
        length = max(5, 256 * (0 if high > 5 else high) + low)
        out.append(data[at: at + length])
        at += length
    return out


def grow_document(path: Path, base: bytes, size: int) -> Path:
    """`base` with its records after the first (which holds the format)
    repeated until the document is `size` bytes long."""
    recs = records(base)
    body = b"".join(recs[1:])
    with open(path, "wb") as out:
        out.write(base)
        written = len(base)
        while written < size:
            out.write(body)
            written += len(body)
    return path
