"""Running wmview for the extension: the bundled one (in bin/ beside the
extension's files), the one WMFILTER_WMVIEW names, or the one on PATH, in
a private work folder of its own, within a bound on time and on what it
writes.

Nothing here depends on HOME or on anything the user owns: an account
whose home is /nonexistent converts like any other. An extension's files
are unpacked without their modes; where the bundled files cannot be made
executable in place (a shared install the user cannot change), they are
copied into the run's work folder (under TMPDIR, or /tmp), which goes with
the run.

wmview is always run with an argument vector and absolute paths, never
through a shell, so no file name can change what it does. Plain Python,
no UNO: the tests run it as it is."""

import os
import selectors
import shutil
import subprocess
import tempfile
import time

BUNDLED = ("wmview", "libwmfilter.so.1", "libwmview-odf.so")
BUNDLE_FOLDER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "bin")
READ_SIZE = 1 << 16


class Refused(Exception):
    """wmview did not give what was asked. `bound` is "time" or "size"
    when a bound ended the run, else None; the message is one line for the
    user and names no file (the caller names it)."""

    def __init__(self, message, bound=None):
        super().__init__(message)
        self.bound = bound


class Outcome:
    """A finished run: its exit status, what it wrote on standard output
    (counted, or kept when asked) and its standard error's lines."""

    def __init__(self, status, written, output, messages):
        self.status = status
        self.written = written
        self.output = output
        self.messages = messages


def _executable_in_place(paths):
    if all(os.access(p, os.X_OK) for p in paths):
        return True
    try:
        for p in paths:
            os.chmod(p, 0o755)
        return True
    except OSError:
        return False


def wmview_in(work, bundle=BUNDLE_FOLDER):
    """The path of a runnable wmview for a run whose private folder is
    `work`: WMFILTER_WMVIEW, else the bundled one (in place, or copied into
    `work`), else the one on PATH. Raises Refused when there is none."""
    configured = os.environ.get("WMFILTER_WMVIEW")
    if configured:
        return os.path.abspath(configured)
    paths = [os.path.join(bundle, name) for name in BUNDLED]
    if os.path.exists(paths[0]):
        if _executable_in_place(paths):
            return paths[0]
        try:
            for p in paths:
                copy = os.path.join(work, os.path.basename(p))
                shutil.copyfile(p, copy)
                os.chmod(copy, 0o700)
        except OSError as e:
            raise Refused("cannot copy the bundled wmview into %s (%s)" % (work, e.strerror or e))
        return os.path.join(work, BUNDLED[0])
    found = shutil.which("wmview")
    if not found:
        raise Refused("wmview not found (bundled, WMFILTER_WMVIEW or PATH)")
    return os.path.abspath(found)


def work_folder():
    """A private folder (mode 0700, under TMPDIR or /tmp) for one run,
    removed with everything in it when the `with` block ends."""
    try:
        return tempfile.TemporaryDirectory(prefix="wmfilter-")
    except OSError as e:
        raise Refused("cannot make a work folder in %s (%s)" % (tempfile.gettempdir(), e.strerror or e))


def run(work, arguments, source, seconds, max_output, output=None, stdin=None):
    """Runs wmview ARGUMENTS SOURCE in the private folder `work`, for at
    most `seconds`, reading at most `max_output` bytes of its standard
    output: into the file `output` when given, else kept in memory. A run
    that takes longer or writes more is ended and Refused, naming the bound
    it met."""
    wmview = wmview_in(work)
    deadline = time.monotonic() + seconds
    with tempfile.TemporaryFile(dir=work) as errors:
        try:
            child = subprocess.Popen([wmview, *arguments, source],
                                     stdin=subprocess.DEVNULL if stdin is None else stdin,
                                     stdout=subprocess.PIPE, stderr=errors, cwd=work)
        except OSError as e:
            raise Refused("cannot run %s (%s)" % (wmview, e.strerror or e))
        try:
            written, kept, tripped = _read_bounded(child.stdout, deadline, max_output, output)
            if tripped is None:
                try:
                    child.wait(timeout=max(0.0, deadline - time.monotonic()))
                except subprocess.TimeoutExpired:
                    tripped = "time"
        finally:
            if child.poll() is None:
                child.kill()
            child.wait()
            child.stdout.close()
        if tripped == "time":
            raise Refused("wmview took longer than %s s" % _figure(seconds), "time")
        if tripped == "size":
            raise Refused("wmview wrote more than %s" % size_name(max_output), "size")
        errors.seek(0)
        messages = [line for line in errors.read().decode("utf-8", "replace").splitlines() if line.strip()]
    return Outcome(child.returncode, written, kept, messages)


def _figure(n):
    return "%g" % n


def _read_bounded(stream, deadline, max_output, output):
    """Reads `stream` to its end: (bytes read, what was kept, None), or
    (.., .., "time" or "size") as soon as a bound is met."""
    written = 0
    kept = []
    with selectors.DefaultSelector() as wait:
        wait.register(stream, selectors.EVENT_READ)
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return written, None, "time"
            if not wait.select(left):
                continue
            chunk = os.read(stream.fileno(), READ_SIZE)
            if not chunk:
                break
            written += len(chunk)
            if written > max_output:
                return written, None, "size"
            if output is None:
                kept.append(chunk)
            else:
                output.write(chunk)
    return written, None if output is not None else b"".join(kept), None


def size_name(n):
    """1 MiB and up in whole MiB where it is one, else in bytes."""
    if n >= 1 << 20 and n % (1 << 20) == 0:
        return "%d MiB" % (n >> 20)
    return "%d bytes" % n
