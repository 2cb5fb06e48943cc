"""Finding and loading libwmfilter.so, as wmview does: a path given, else
$WMFILTER_LIBRARY, else the installed library."""

from __future__ import annotations

import os
import sys
import sysconfig
import threading

from . import _core
from ._errors import FilterLoadError

_lock = threading.Lock()
_loaded: dict[str, _core.Library] = {}


def _installed_candidates() -> list[str]:
    dirs: list[str] = [_core.INSTALL_LIBDIR] if _core.INSTALL_LIBDIR else []
    here = os.path.dirname(os.path.abspath(__file__))
    # Installed by CMake beside its library: <prefix>/lib/pythonX.Y/site-packages/wmfilter.
    for up in (3, 4):
        dirs.append(os.path.normpath(os.path.join(here, *[".."] * up)))
    multiarch = sysconfig.get_config_var("MULTIARCH") or ""
    for prefix in dict.fromkeys((sys.prefix, sys.base_prefix, "/usr/local", "/usr")):
        dirs.append(os.path.join(prefix, "lib"))
        if multiarch:
            dirs.append(os.path.join(prefix, "lib", multiarch))
    paths = [os.path.join(d, name) for d in dict.fromkeys(dirs)
             for name in ("libwmfilter.so", "libwmfilter.so.1")]
    return paths + list(_core.default_library_paths())


def load_library(path: str | os.PathLike[str] | None = None) -> _core.Library:
    """The filter library at `path`, else at $WMFILTER_LIBRARY, else the
    installed one. Loaded once per path; raises FilterLoadError."""
    if path is None:
        path = os.environ.get("WMFILTER_LIBRARY") or None
    if path is not None:
        chosen = os.fspath(path)
    else:
        chosen = next((p for p in _installed_candidates() if os.path.exists(p)), "")
        if not chosen:
            raise FilterLoadError(
                "libwmfilter.so", "not found in the installed locations "
                "(set WMFILTER_LIBRARY or pass library=PATH)")
    with _lock:
        lib = _loaded.get(chosen)
        if lib is None:
            got = _core.load_library(chosen)
            if isinstance(got, str):
                # The loader's sentence names the path first.
                reason = got[len(chosen) + 2:] if got.startswith(chosen + ": ") else got
                raise FilterLoadError(chosen, reason)
            lib = got
            _loaded[chosen] = lib
        return lib
