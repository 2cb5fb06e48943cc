#!/usr/bin/env python3
"""The tree's rooms and their one-way arrows, checked on every #include, and
the one list of sources (cmake/sources.cmake) checked against the files."""
import pathlib
import re
import sys

top = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()

# Each room and the rooms it may include (its own always). format/ holds
# numbers only and may be included anywhere.
ALLOWED = {
    "include": set(),
    "filter": {"include"},
    "io": {"include", "filter"},
    "reader": {"include", "filter", "io"},
    "host/calls": {"include"},
    "host/sources": {"include"},
    "host/tool_io": {"include"},
    "host/model": {"include", "host/calls"},
    "host/render": {"include", "host/calls", "host/model"},
    "host/forensics": {"include", "host/sources"},
    "host/session": {"include", "host/calls", "host/model", "host/render", "host/sources", "host/forensics",
                     "host/tool_io"},
}
EVERYWHERE = {"format"}
TEST_ROOMS = ("tests/", "fuzz/", "bench/")
PRODUCT = ("filter", "io", "reader", "include", "host", "cli", "tools", "writer", "python/csrc", "web", "server")
SOURCE_SUFFIXES = {".c", ".cpp", ".h"}


def room_of(rel):
    rel = rel.replace("wmfilter/", "include/wmfilter/", 1) if rel.startswith("wmfilter/") else rel
    parts = rel.split("/")
    if parts[0] == "host" and len(parts) > 2:
        return "host/" + parts[1]
    return parts[0]


def main():
    faults = []
    for path in sorted(p for p in top.rglob("*") if p.suffix in SOURCE_SUFFIXES):
        rel = path.relative_to(top).as_posix()
        if rel.startswith(("out/", ".git/")) or "/dist/" in rel:
            continue
        if not rel.startswith(PRODUCT):
            continue
        room = room_of(rel)
        for n, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
            if not m:
                continue
            target = m.group(1)
            if target.startswith(TEST_ROOMS):
                faults.append(f"{rel}:{n}: product code includes {target}")
                continue
            if room not in ALLOWED:
                continue
            other = room_of(target)
            if other in EVERYWHERE or other == room:
                continue
            if other not in ALLOWED[room]:
                faults.append(f"{rel}:{n}: {room} must not include {target} ({other})")

    listed = re.findall(r"^\s+([\w/.-]+\.cpp)\s*$", (top / "cmake/sources.cmake").read_text(), re.M)
    dupes = sorted({f for f in listed if listed.count(f) > 1})
    faults += [f"cmake/sources.cmake lists {f} twice" for f in dupes]
    for f in listed:
        if not (top / f).is_file():
            faults.append(f"cmake/sources.cmake lists {f}, which does not exist")
    on_disk = sorted(p.relative_to(top).as_posix() for room in ("filter", "io", "reader", "host")
                     for p in (top / room).rglob("*.cpp"))
    faults += [f"{f} is in no list of cmake/sources.cmake" for f in on_disk if f not in listed]

    for fault in faults:
        print(fault)
    print(f"layering: {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
