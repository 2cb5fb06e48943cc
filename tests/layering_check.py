#!/usr/bin/env python3
"""The tree's rooms and their one-way arrows (../shared/DESIGN.md's picture,
docs/design.md), checked on every #include of every source file, and the one
list of sources (cmake/sources.cmake) checked against the files.

    layering_check.py [TOP]

A source file in no room the check knows is a fault too: a new room gets
its arrows here before its first file."""
import os
import pathlib
import re
import sys

# The host's rooms. Inside the host: calls <- model <- render <- session;
# sources <- forensics <- session; tool_io <- session's convert job.
HOST = {
    "host/calls": {"include"},
    "host/sources": {"include"},
    "host/tool_io": {"include"},
    "host/model": {"include", "host/calls"},
    "host/render": {"include", "host/calls", "host/model"},
    "host/forensics": {"include", "host/sources"},
    "host/session": {"include", "host/calls", "host/model", "host/render", "host/sources", "host/forensics",
                     "host/tool_io"},
}
FRONT_END = {"include"} | set(HOST)

# The product: each room and the rooms it may include (its own always).
# format/ holds numbers only and may be included anywhere.
PRODUCT = {
    # The library: include <- filter <- io <- reader; nothing of the host.
    "include": set(),
    "filter": {"include"},
    "io": {"include", "filter"},
    "reader": {"include", "filter", "io"},
    "format": set(),
    # The one way to make WordMARC bytes, and wmwrite on it.
    "writer": set(),
    "tools": {"writer", "host/tool_io"},
    **HOST,
    # The front ends see the public header and the host, never the library's
    # inside: they load the library by its table.
    "cli": FRONT_END,
    "server": FRONT_END,
    "python/csrc": FRONT_END,
    "web": FRONT_END,
}
PRODUCT_ROOMS = set(PRODUCT)

# What tests, fuzz targets and benchmarks share stands on the product's
# public parts; each of the three uses the kit and the product, never one
# another.
TESTING = {
    "testkit": {"include", "writer", "host/calls"},
    "tests": PRODUCT_ROOMS | {"testkit"},
    "fuzz": PRODUCT_ROOMS | {"testkit"},
    "bench": PRODUCT_ROOMS | {"testkit"},
    # A program of the kind a user writes: the public header alone.
    "examples": {"include"},
}
ALLOWED = {**PRODUCT, **TESTING}
EVERYWHERE = {"format"}
SOURCE_SUFFIXES = {".c", ".cpp", ".h"}
# Build output, fetched packages and what a build leaves in the tree.
SKIPPED_FOLDERS = {".git", "out", "node_modules", "dist", "build"}


def room_of(rel):
    """The room of a file, or of an include as it is written."""
    if rel.startswith("wmfilter/"):  # the public header, as its users include it
        return "include"
    parts = rel.split("/")
    if parts[0] == "host" and len(parts) > 2:
        return "host/" + parts[1]
    if parts[0] == "python" and len(parts) > 2:
        return "python/" + parts[1]
    if parts[0] == "tools" and "test" in parts[1:-1]:  # a tool's own tests
        return "tests"
    return parts[0]


def sources(top):
    for folder, subfolders, files in os.walk(top):
        subfolders[:] = sorted(d for d in subfolders if d not in SKIPPED_FOLDERS)
        for name in sorted(files):
            if os.path.splitext(name)[1] in SOURCE_SUFFIXES:
                yield pathlib.Path(folder, name)


def include_faults(top):
    faults = []
    for path in sources(top):
        rel = path.relative_to(top).as_posix()
        room = room_of(rel)
        if room not in ALLOWED:
            faults.append(f"{rel}: in no room the layering check knows ({room})")
            continue
        for n, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
            if not m:
                continue
            target = m.group(1)
            other = room_of(target)
            if other in EVERYWHERE or other == room or other in ALLOWED[room]:
                continue
            if room in PRODUCT and other in TESTING:
                faults.append(f"{rel}:{n}: product code includes {target} ({other})")
            else:
                faults.append(f"{rel}:{n}: {room} must not include {target} ({other})")
    return faults


def source_list_faults(top):
    faults = []
    listed = re.findall(r"^\s+([\w/.-]+\.cpp)\s*$", (top / "cmake/sources.cmake").read_text(), re.M)
    dupes = sorted({f for f in listed if listed.count(f) > 1})
    faults += [f"cmake/sources.cmake lists {f} twice" for f in dupes]
    for f in listed:
        if not (top / f).is_file():
            faults.append(f"cmake/sources.cmake lists {f}, which does not exist")
    on_disk = sorted(p.relative_to(top).as_posix() for room in ("filter", "io", "reader", "host")
                     for p in (top / room).rglob("*.cpp"))
    faults += [f"{f} is in no list of cmake/sources.cmake" for f in on_disk if f not in listed]
    return faults


def main():
    top = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    faults = include_faults(top) + source_list_faults(top)
    for fault in faults:
        print(fault)
    print(f"layering: {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
