"""WordMARC documents in LibreOffice: a type detector and an import filter,
both through wmview (bundled beside this file in bin/, or the one named by
WMFILTER_WMVIEW).

The detector takes a file only when `wmview identify` calls it WordMARC (the
structural identification, damaged documents included). The import filter
has wmview write the document as flat OpenDocument and hands that to
Writer's own flat OpenDocument import, so LibreOffice reads exactly what
`wmview -f fodt` writes: styles, page margins and all.

wmview is always run with an argument vector, never through a shell, and
with an absolute path, so no file name can change what it does."""

import os
import shutil
import subprocess
import sys
import tempfile

import uno
import unohelper
from com.sun.star.beans import PropertyValue
from com.sun.star.document import XExtendedFilterDetection, XFilter, XImporter
from com.sun.star.lang import XInitialization, XServiceInfo

TYPE_NAME = "writer_WordMARC"
DETECTION = "org.wmfilter.Detection"
IMPORT_FILTER = "org.wmfilter.ImportFilter"
FLAT_ODF_FILTER = "OpenDocument Text Flat XML"
BUNDLED = ("wmview", "libwmfilter.so.1", "libwmview-odf.so")
HERE = os.path.dirname(os.path.abspath(__file__))
# Identification reads at most the record chain: far less than a minute even
# for the largest document the format can address.
IDENTIFY_SECONDS = 120


def say(message):
    print("wmfilter: " + message, file=sys.stderr, flush=True)


def runnable_copy(folder):
    """The bundled wmview, runnable. An extension's files are unpacked
    without their modes: where they cannot be made executable in place (a
    shared install the user does not own), a copy in the user's cache."""
    paths = [os.path.join(folder, name) for name in BUNDLED]
    if all(os.access(p, os.X_OK) for p in paths):
        return paths[0]
    try:
        for p in paths:
            os.chmod(p, 0o755)
        return paths[0]
    except OSError:
        pass
    stamp = os.stat(paths[0])
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache")
    parent = os.path.join(cache, "wmfilter")
    target = os.path.join(parent, "libreoffice-%d-%d" % (stamp.st_size, stamp.st_mtime_ns))
    if not os.access(os.path.join(target, BUNDLED[0]), os.X_OK):
        os.makedirs(parent, mode=0o700, exist_ok=True)
        work = tempfile.mkdtemp(dir=parent)
        for p in paths:
            shutil.copyfile(p, os.path.join(work, os.path.basename(p)))
            os.chmod(os.path.join(work, os.path.basename(p)), 0o755)
        try:
            os.rename(work, target)
        except OSError:  # another LibreOffice made it first
            shutil.rmtree(work, ignore_errors=True)
    return os.path.join(target, BUNDLED[0])


def wmview_path():
    configured = os.environ.get("WMFILTER_WMVIEW")
    if configured:
        return os.path.abspath(configured)
    bundled = os.path.join(HERE, "bin")
    if os.path.exists(os.path.join(bundled, BUNDLED[0])):
        return runnable_copy(bundled)
    found = shutil.which("wmview")
    return os.path.abspath(found) if found else None


def descriptor_values(descriptor):
    return {p.Name: p.Value for p in descriptor}


def read_stream(stream):
    """The whole of a LibreOffice input stream, which is left at its start."""
    parts = []
    while True:
        n, data = stream.readBytes(None, 1 << 20)
        if n <= 0:
            break
        parts.append(data.value)
    if hasattr(stream, "seek"):
        stream.seek(0)
    return b"".join(parts)


def run_wmview(arguments, values, timeout=None):
    """wmview's standard output for the document the descriptor names, or
    None when wmview refuses it; what wmview says is passed on to standard
    error. A local file is named to wmview by its absolute path; anything
    else is fed on standard input."""
    url = values.get("URL", "")
    try:
        wmview = wmview_path()
    except OSError as e:  # no runnable copy could be made
        say("%s: cannot prepare the bundled wmview (%s)" % (url, e))
        return None
    if wmview is None:
        say("%s: wmview not found (bundled, WMFILTER_WMVIEW or PATH)" % url)
        return None
    feed = None
    if url.startswith("file:"):
        source = os.path.abspath(uno.fileUrlToSystemPath(url))
    elif values.get("InputStream") is not None:
        source, feed = "-", read_stream(values["InputStream"])
    else:
        return None
    try:
        done = subprocess.run([wmview, *arguments, source], input=feed,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    except (OSError, subprocess.TimeoutExpired) as e:
        say("%s: cannot run %s (%s)" % (url, wmview, e))
        return None
    # A refusal's reason, or a warning (a damaged document read as far as it goes).
    for line in done.stderr.decode("utf-8", "replace").splitlines():
        if line.strip():
            say(line)
    return done.stdout if done.returncode == 0 else None


class ServiceInfo(XServiceInfo):
    def getImplementationName(self):
        return self.IMPLEMENTATION

    def supportsService(self, name):
        return name in self.SERVICES

    def getSupportedServiceNames(self):
        return self.SERVICES


class Detection(unohelper.Base, ServiceInfo, XExtendedFilterDetection):
    IMPLEMENTATION = DETECTION
    SERVICES = ("com.sun.star.document.ExtendedTypeDetection",)

    def __init__(self, ctx):
        self.ctx = ctx

    def detect(self, descriptor):
        # The identification's verdict is its exit status.
        if run_wmview(["identify"], descriptor_values(descriptor), timeout=IDENTIFY_SECONDS) is not None:
            return TYPE_NAME, descriptor
        return "", descriptor


class ImportFilter(unohelper.Base, ServiceInfo, XFilter, XImporter, XInitialization):
    IMPLEMENTATION = IMPORT_FILTER
    SERVICES = ("com.sun.star.document.ImportFilter",)

    def __init__(self, ctx):
        self.ctx = ctx
        self.target = None

    def initialize(self, arguments):
        pass

    def setTargetDocument(self, document):
        self.target = document

    def cancel(self):
        pass

    def filter(self, descriptor):
        values = descriptor_values(descriptor)
        flat = run_wmview(["--no-pager", "-f", "fodt", "-o", "-"], values)
        if flat is None:
            return False
        smgr = self.ctx.ServiceManager
        stream = smgr.createInstanceWithArgumentsAndContext(
            "com.sun.star.io.SequenceInputStream", (uno.ByteSequence(flat),), self.ctx)
        factory = smgr.createInstanceWithContext("com.sun.star.document.FilterFactory", self.ctx)
        odf = factory.createInstanceWithArguments(FLAT_ODF_FILTER, ())
        odf.setTargetDocument(self.target)
        inner = [PropertyValue(Name="InputStream", Value=stream),
                 PropertyValue(Name="FilterName", Value=FLAT_ODF_FILTER)]
        if "URL" in values:
            inner.append(PropertyValue(Name="URL", Value=values["URL"]))
        return odf.filter(tuple(inner))


g_ImplementationHelper = unohelper.ImplementationHelper()
g_ImplementationHelper.addImplementation(Detection, DETECTION, Detection.SERVICES)
g_ImplementationHelper.addImplementation(ImportFilter, IMPORT_FILTER, ImportFilter.SERVICES)
