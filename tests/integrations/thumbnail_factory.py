#!/usr/bin/env python3
"""GNOME's desktop thumbnail factory makes a file manager's preview of a .wm
file through the installed thumbnailer (share/thumbnailers), as Nautilus
would, and this checks it:

    thumbnail_factory.py DOC.wm COPY.png

The document's type is what GIO says of it; the factory must offer to
thumbnail it, run the thumbnailer (in its own sandbox) and save the
thumbnail under $XDG_CACHE_HOME/thumbnails/large; that file is 256 pixels
on its longer side, has ink on it, names the document's URI as the
thumbnail standard asks, and is copied to COPY.png to be looked at. Run it
as the user whose thumbnails they are, with a HOME of its own."""
import shutil
import sys

import gi

gi.require_version("GnomeDesktop", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, Gio, GLib, GnomeDesktop  # noqa: E402

LARGE = 256


def main():
    doc, copy = sys.argv[1], sys.argv[2]
    f = Gio.File.new_for_path(doc)
    info = f.query_info("standard::content-type,time::modified", Gio.FileQueryInfoFlags.NONE, None)
    mime, mtime, uri = info.get_content_type(), info.get_attribute_uint64("time::modified"), f.get_uri()
    if mime != "application/x-wordmarc":
        return f"GIO calls {doc} {mime}, not application/x-wordmarc"
    factory = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.LARGE)
    if not factory.can_thumbnail(uri, mime, mtime):
        return f"the thumbnail factory finds no thumbnailer for {mime}"
    try:
        picture = factory.generate_thumbnail(uri, mime, None)
    except GLib.Error as e:
        return f"the thumbnail factory could not make {doc}'s thumbnail: {e.message}"
    factory.save_thumbnail(picture, uri, mtime, None)
    saved = GnomeDesktop.desktop_thumbnail_path_for_uri(uri, GnomeDesktop.DesktopThumbnailSize.LARGE)
    thumb = GdkPixbuf.Pixbuf.new_from_file(saved)
    if max(thumb.get_width(), thumb.get_height()) != LARGE:
        return f"the thumbnail {saved} is {thumb.get_width()}x{thumb.get_height()}, not {LARGE} on its longer side"
    if thumb.get_option("tEXt::Thumb::URI") != uri:
        return f"the thumbnail {saved} names {thumb.get_option('tEXt::Thumb::URI')!r}, not {uri}"
    pixels, n, stride = thumb.get_pixels(), thumb.get_n_channels(), thumb.get_rowstride()
    dark = sum(1 for y in range(thumb.get_height()) for x in range(thumb.get_width())
               if sum(pixels[y * stride + x * n:y * stride + x * n + 3]) < 3 * 160)
    if dark < 50:
        return f"the thumbnail {saved} is blank ({dark} dark pixels)"
    shutil.copyfile(saved, copy)
    print(f"thumbnail factory: {saved}, {thumb.get_width()}x{thumb.get_height()}, {dark} dark pixels")
    return 0


if __name__ == "__main__":
    sys.exit(main())
