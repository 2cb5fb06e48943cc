# The extension module: wmfilter._core, built from csrc/ and the host
# sources of this repository (the loader, sessions, document model and
# renderers). It does not link libwmfilter.so: the host's loader opens it.
import os
import re
import subprocess

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

here = os.path.dirname(os.path.abspath(__file__))
top = os.path.dirname(here)


def source_lists():
    """cmake/sources.cmake's lists, by room."""
    path = os.path.join(top, "cmake", "sources.cmake")
    try:
        with open(path) as f:
            text = f.read()
    except FileNotFoundError:
        raise SystemExit("setup.py: ../cmake/sources.cmake is missing: build from the wmfilter repository") from None
    return {m.group(1): m.group(2).split() for m in re.finditer(r"^set\(wmf_sources_(\w+)\s+([^)]*)\)", text, re.M)}


def host_sources(outputs):
    """The host's sources as cmake/sources.cmake lists them, room by room,
    with the optional outputs (OPTIONAL_OUTPUTS' rooms) whose libraries are
    found, linked in: a pip-built module has no place beside it for CMake's
    run-time modules."""
    lists = source_lists()
    rooms = ["calls", "sources", "forensics", "tool_io", "model", "render", "session", "loader"]
    missing = [r for r in rooms + list(outputs) if r not in lists]
    if missing:
        raise SystemExit("setup.py: cmake/sources.cmake does not list the rooms " + ", ".join(missing))
    return [os.path.join(top, n) for r in rooms + list(outputs) for n in lists[r]]


# Each optional output as CMake's wmf_optional_output has it: its room, the
# macro that tells the code, what it is and the pkg-config modules it needs.
OPTIONAL_OUTPUTS = {
    "odf": ("WMHOST_HAVE_ODF", "OpenDocument output",
            ["librevenge-0.0", "libodfgen-0.1", "libzip", "zlib", "libdeflate"]),
    "pdf": ("WMHOST_HAVE_PDF", "PDF output", ["pangocairo", "cairo-pdf"]),
}


def output_flags(what, packages):
    """pkg-config's compile and link flags of an output's libraries, or
    None (with a line saying so) when any is missing."""
    try:
        cflags = subprocess.run(["pkg-config", "--cflags", *packages], capture_output=True, text=True,
                                check=True).stdout.split()
        libs = subprocess.run(["pkg-config", "--libs", *packages], capture_output=True, text=True,
                              check=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        print(f"setup.py: {what}: off ({', '.join(packages)}: not all found)")
        return None
    return cflags, libs


# Compiles the sources in parallel; WMF_BUILD_JOBS sets how many at once.
ParallelCompile("WMF_BUILD_JOBS", default=0).install()

core = Pybind11Extension(
    "wmfilter._core",
    # This folder's own files, as setup() wants them.
    [os.path.relpath(os.path.join(top, f), here) for f in source_lists()["python"]],
    include_dirs=[top, os.path.join(top, "include")],
    define_macros=[("WMHOST_INSTALL_LIBDIR", '"lib"')],
    cxx_std=20,
    extra_compile_args=["-O2"],
    libraries=["dl"],
)



class build_with_host(build_ext):
    """Compiles the host sources into the module too. They lie outside this
    folder, so they join the extension only here, not in setup()'s
    arguments (which must stay relative to this folder)."""

    def build_extensions(self):
        found = {room: flags for room, (_, what, packages) in OPTIONAL_OUTPUTS.items()
                 if (flags := output_flags(what, packages)) is not None}
        for ext in self.extensions:
            ext.sources = ext.sources + host_sources(found)
            for room, (cflags, libs) in found.items():
                ext.extra_compile_args += cflags
                ext.extra_link_args += libs
                ext.define_macros.append((OPTIONAL_OUTPUTS[room][0], "1"))
        super().build_extensions()


setup(ext_modules=[core], cmdclass={"build_ext": build_with_host})
