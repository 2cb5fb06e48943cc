"""WordMARC documents in LibreOffice: a type detector and an import filter,
both through wmview (see pythonpath/wmfilter_wmview.py for which one and
how it is run).

The detector first looks at the file's first two bytes, which rule out
nearly every other file (a text file named .txt among them) before any
process starts; then it takes the file only when `wmview identify` calls it
WordMARC (the structural identification, damaged documents included). The
import filter has wmview write the document as flat OpenDocument into a
private work folder and hands that file to Writer's own flat OpenDocument
import, so LibreOffice reads exactly what `wmview -f fodt` writes: styles,
page margins and all.

Both are bounded, each bound a setting in soffice's environment: wmview
gets WMFILTER_IMPORT_SECONDS (60) to write the document, and Writer is
handed at most WMFILTER_IMPORT_MAX_MIB (32) of flat OpenDocument; past
either the document is not opened, and standard error says which bound it
met."""

import os
import sys

import uno
import unohelper
from com.sun.star.beans import PropertyValue
from com.sun.star.document import XExtendedFilterDetection, XFilter, XImporter
from com.sun.star.lang import XInitialization, XServiceInfo

import wmfilter_signature
import wmfilter_wmview

TYPE_NAME = "writer_WordMARC"
DETECTION = "org.wmfilter.Detection"
IMPORT_FILTER = "org.wmfilter.ImportFilter"
FLAT_ODF_FILTER = "OpenDocument Text Flat XML"
# Identification reads at most the record chain: far less than a second for
# the largest document the format can address. Its verdict is one line.
IDENTIFY_SECONDS = 120
IDENTIFY_MAX_OUTPUT = 1 << 16
# wmview writes a typical document as flat OpenDocument in well under a
# second a MB. Writer's import grows with it: 9 MB (100,000 paragraphs) took
# it 9 s and 270 MB here, 89 MB 78 s and 1.4 GB; the size bound holds it to
# about half a minute.
IMPORT_SECONDS = ("WMFILTER_IMPORT_SECONDS", 60)
IMPORT_MAX_MIB = ("WMFILTER_IMPORT_MAX_MIB", 32)
STREAM_COPY_SIZE = 1 << 20


def say(message):
    print("wmfilter: " + message, file=sys.stderr, flush=True)


def setting(name_and_default):
    """A bound from soffice's environment: a positive number, else the
    default (and a line saying so)."""
    name, default = name_and_default
    value = os.environ.get(name)
    if value is None:
        return default
    try:
        number = float(value)
        if number > 0:
            return int(number) if number.is_integer() else number
    except ValueError:
        pass
    say("%s=%s is not a positive number: %s is used" % (name, value, default))
    return default


def descriptor_values(descriptor):
    return {p.Name: p.Value for p in descriptor}


def rewind(stream):
    """Puts a stream read from back at its start, where it can be (type
    detection's streams always can)."""
    if hasattr(stream, "seek"):
        stream.seek(0)


class Source:
    """Where the document the descriptor names is: a local file, named to
    wmview by its absolute path, or else LibreOffice's input stream, copied
    into the run's work folder and fed on standard input."""

    def __init__(self, values):
        url = values.get("URL", "")
        self.path = os.path.abspath(uno.fileUrlToSystemPath(url)) if url.startswith("file:") else None
        self.stream = values.get("InputStream")
        self.name = self.path or url or "the document"

    def usable(self):
        return self.path is not None or self.stream is not None

    def head(self):
        """The first bytes wmfilter_signature looks at (fewer, or none,
        when the file is shorter or cannot be read: then it is no document
        either)."""
        want = wmfilter_signature.HEAD_SIZE
        if self.path is not None:
            try:
                with open(self.path, "rb") as f:
                    return f.read(want)
            except OSError:
                return b""
        n, data = self.stream.readBytes(None, want)
        rewind(self.stream)
        return bytes(data.value[:n])

    def for_wmview(self, work):
        """wmview's file argument and standard input: (path, None), or
        ("-", an open file of the stream's bytes). The stream is left at its
        start."""
        if self.path is not None:
            return self.path, None
        copy = os.path.join(work, "input")
        with open(copy, "wb") as f:
            while True:
                n, data = self.stream.readBytes(None, STREAM_COPY_SIZE)
                if n <= 0:
                    break
                f.write(data.value[:n])
        rewind(self.stream)
        return "-", open(copy, "rb")


def run_wmview(source, work, arguments, seconds, max_output, output=None):
    """wmview's run on the source, its messages (a refusal's reason, or a
    warning: a damaged document read as far as it goes) passed on to
    standard error. Raises wmfilter_wmview.Refused."""
    argument, stdin = source.for_wmview(work)
    try:
        done = wmfilter_wmview.run(work, arguments, argument, seconds, max_output, output=output, stdin=stdin)
    finally:
        if stdin is not None:
            stdin.close()
    for line in done.messages:
        say(line)
    return done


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
        source = Source(descriptor_values(descriptor))
        if not source.usable() or not wmfilter_signature.may_be_wordmarc(source.head()):
            return "", descriptor
        try:
            with wmfilter_wmview.work_folder() as work:
                # The identification's verdict is its exit status.
                done = run_wmview(source, work, ["identify"], IDENTIFY_SECONDS, IDENTIFY_MAX_OUTPUT)
        except wmfilter_wmview.Refused as e:
            say("%s: not recognised: %s" % (source.name, e))
            return "", descriptor
        return (TYPE_NAME if done.status == 0 else ""), descriptor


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
        source = Source(values)
        if not source.usable():
            return False
        seconds = setting(IMPORT_SECONDS)
        mib = setting(IMPORT_MAX_MIB)
        try:
            with wmfilter_wmview.work_folder() as work:
                flat = os.path.join(work, "document.fodt")
                with open(flat, "wb") as out:
                    done = run_wmview(source, work, ["--no-pager", "-f", "fodt", "-o", "-"], seconds,
                                      int(mib * (1 << 20)), output=out)
                return done.status == 0 and self.flat_import(flat, values)
        except wmfilter_wmview.Refused as e:
            if e.bound == "time":
                why = "wmview took longer than %s s to write it as OpenDocument (%s=%s)" % (
                    seconds, IMPORT_SECONDS[0], seconds)
            elif e.bound == "size":
                why = "as OpenDocument it is larger than %s MiB, more than is handed to Writer (%s=%s)" % (
                    mib, IMPORT_MAX_MIB[0], mib)
            else:
                why = str(e)
            say("%s: not opened: %s" % (source.name, why))
            return False

    def flat_import(self, flat, values):
        """Writer's flat OpenDocument import of the file `flat`, read from
        the file (never held in memory here)."""
        smgr = self.ctx.ServiceManager
        files = smgr.createInstanceWithContext("com.sun.star.ucb.SimpleFileAccess", self.ctx)
        stream = files.openFileRead(uno.systemPathToFileUrl(flat))
        try:
            factory = smgr.createInstanceWithContext("com.sun.star.document.FilterFactory", self.ctx)
            odf = factory.createInstanceWithArguments(FLAT_ODF_FILTER, ())
            odf.setTargetDocument(self.target)
            inner = [PropertyValue(Name="InputStream", Value=stream),
                     PropertyValue(Name="FilterName", Value=FLAT_ODF_FILTER)]
            if "URL" in values:
                inner.append(PropertyValue(Name="URL", Value=values["URL"]))
            return odf.filter(tuple(inner))
        finally:
            stream.closeInput()


g_ImplementationHelper = unohelper.ImplementationHelper()
g_ImplementationHelper.addImplementation(Detection, DETECTION, Detection.SERVICES)
g_ImplementationHelper.addImplementation(ImportFilter, IMPORT_FILTER, ImportFilter.SERVICES)
