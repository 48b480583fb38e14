# A drag source of the tests' own, standing in for a file manager: a small window at a given
# place on the display that offers the given URIs as text/uri-list (copy) when dragged.
# Prints "ready" once it is on screen and "ended" when the drag is over.
#   python3 drag_source.py X Y URI...
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

x, y, uris = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
window = Gtk.Window(type=Gtk.WindowType.POPUP)  # placed exactly, with or without a window manager
window.move(x, y)
window.set_default_size(60, 60)
box = Gtk.EventBox()
box.add(Gtk.Label(label="files"))
window.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)
box.connect("drag-data-get", lambda _w, _c, data, _i, _t: data.set_uris(uris))


def ended(*_):
    print("ended", flush=True)
    GLib.timeout_add(100, Gtk.main_quit)


box.connect("drag-end", ended)
box.connect("drag-failed", lambda *_: False)
window.connect("map-event", lambda *_: print("ready", flush=True))
window.show_all()
Gtk.main()
