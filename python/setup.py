# The extension module: wmfilter._core, built from csrc/ and the host
# sources of this repository (the loader, sessions, document model and
# renderers). It does not link libwmfilter.so: the host's loader opens it.
import os
import re

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

here = os.path.dirname(os.path.abspath(__file__))
top = os.path.dirname(here)


def host_sources():
    """The sources of the host's static libraries, as host/CMakeLists.txt and
    host/*.cmake list them (the optional OpenDocument output, which CMake
    adds only where its libraries are found, stays out of this build)."""
    host = os.path.join(top, "host")
    try:
        lists = [os.path.join(host, n) for n in sorted(os.listdir(host))
                 if n == "CMakeLists.txt" or n.endswith(".cmake")]
    except FileNotFoundError:
        raise SystemExit("setup.py: ../host is missing: build from the wmfilter repository") from None
    names = []
    for path in lists:
        with open(path) as f:
            for m in re.finditer(r"add_library\(\w+\s+STATIC\s+([^)]*)\)", f.read()):
                names += [n.replace("${CMAKE_CURRENT_LIST_DIR}/", "") for n in m.group(1).split()]
    if "session.cpp" not in names:
        raise SystemExit("setup.py: host/CMakeLists.txt does not list the host's sources as expected")
    return [os.path.join(host, n) for n in names]


# Compiles the sources in parallel; WMF_BUILD_JOBS sets how many at once.
ParallelCompile("WMF_BUILD_JOBS", default=0).install()

core = Pybind11Extension(
    "wmfilter._core",
    ["csrc/core.cpp"],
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
        for ext in self.extensions:
            ext.sources = ext.sources + host_sources()
        super().build_extensions()


setup(ext_modules=[core], cmdclass={"build_ext": build_with_host})
