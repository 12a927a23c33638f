"""A small window whose label can be dragged onto other windows, carrying files as a file
manager's drag does (a GDK file list). Usage: file_drag_source.py PATH..."""
import sys

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("Gdk", "4.0")
from gi.repository import Gdk, Gio, GObject, Gtk  # noqa: E402

paths = sys.argv[1:]


def prepare(source, x, y):
    files = Gdk.FileList.new_from_list([Gio.File.new_for_path(p) for p in paths])
    value = GObject.Value(Gdk.FileList, files)
    return Gdk.ContentProvider.new_for_value(value)


def activate(app):
    window = Gtk.ApplicationWindow(application=app, title="Files to drop")
    window.set_default_size(200, 60)
    label = Gtk.Label(label="Drag these files")
    drag = Gtk.DragSource(actions=Gdk.DragAction.COPY)
    drag.connect("prepare", prepare)
    label.add_controller(drag)
    window.set_child(label)
    window.present()


app = Gtk.Application(application_id="dev.orvane.tests.FileDragSource", flags=Gio.ApplicationFlags.NON_UNIQUE)
app.connect("activate", activate)
app.run([])
