#!/usr/bin/python3
"""Asks a running LibreOffice (started with --accept=pipe,name=PIPE;urp;)
which type its deep detection gives each file, named by its URL and handed
over as a stream only (as converters that talk UNO do), and prints one line
a file: TYPE-BY-URL<tab>TYPE-BY-STREAM<tab>FILE (a type is empty when
nothing took it). With --load FILE TEXT it also opens FILE from a stream
and writes the text of the document it gets to TEXT. It fails (status 1)
when the filter WordMARC is not among the import filters of Writer, the
list File > Open offers. Then it ends that LibreOffice.

detected_types.py PIPE [--load FILE TEXT] FILE..."""
import os
import sys
import time

import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException


def connect(pipe, seconds=60):
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    deadline = time.monotonic() + seconds
    while True:
        try:
            return resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
        except NoConnectException:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.2)


def stream_of(smgr, ctx, path):
    with open(path, "rb") as f:
        data = f.read()
    return smgr.createInstanceWithArgumentsAndContext(
        "com.sun.star.io.SequenceInputStream", (uno.ByteSequence(data),), ctx)


def writer_import_filters(smgr, ctx):
    factory = smgr.createInstanceWithContext("com.sun.star.document.FilterFactory", ctx)
    found = factory.createSubSetEnumerationByQuery("matchByDocumentService=com.sun.star.text.TextDocument:iflags=1")
    names = []
    while found.hasMoreElements():
        names.append({p.Name: p.Value for p in found.nextElement()}["Name"])
    return names


def main():
    pipe, files = sys.argv[1], sys.argv[2:]
    load = None
    if files[:1] == ["--load"]:
        load, files = files[1:3], files[3:]
    ctx = connect(pipe)
    smgr = ctx.ServiceManager
    detection = smgr.createInstanceWithContext("com.sun.star.document.TypeDetection", ctx)
    listed = True
    try:
        if "WordMARC" not in writer_import_filters(smgr, ctx):
            print("the filter WordMARC is not among Writer's import filters", file=sys.stderr)
            listed = False
        for f in files:
            url = uno.systemPathToFileUrl(os.path.abspath(f))
            by_url, _ = detection.queryTypeByDescriptor((PropertyValue(Name="URL", Value=url),), True)
            by_stream, _ = detection.queryTypeByDescriptor(
                (PropertyValue(Name="URL", Value="private:stream"),
                 PropertyValue(Name="InputStream", Value=stream_of(smgr, ctx, f))), True)
            print("%s\t%s\t%s" % (by_url, by_stream, f))
        if load:
            desktop = smgr.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
            doc = desktop.loadComponentFromURL("private:stream", "_blank", 0, (
                PropertyValue(Name="InputStream", Value=stream_of(smgr, ctx, load[0])),
                PropertyValue(Name="Hidden", Value=True)))
            text = "" if doc is None else doc.getText().getString()
            with open(load[1], "w", encoding="utf-8") as out:
                out.write(text)
            if doc is not None:
                doc.close(True)
    finally:
        try:
            smgr.createInstanceWithContext("com.sun.star.frame.Desktop", ctx).terminate()
        except Exception:  # the bridge goes down with the office
            pass
    return 0 if listed else 1


sys.exit(main())
