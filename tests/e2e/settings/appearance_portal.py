#!/usr/bin/python3
# The desktop's appearance setting as the freedesktop portal serves it
# (org.freedesktop.portal.Settings, "org.freedesktop.appearance" "color-scheme"), so a test can
# switch the desktop between light and dark: each line "dark", "light" or "none" written to the
# file named by the first argument changes the scheme and announces it with SettingChanged.
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

COMMANDS = sys.argv[1]
NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
IFACE = "org.freedesktop.portal.Settings"
SCHEMES = {"none": 0, "dark": 1, "light": 2}


class Portal(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.scheme = 0

    @dbus.service.method(IFACE, in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        if namespace == "org.freedesktop.appearance" and key == "color-scheme":
            return dbus.UInt32(self.scheme, variant_level=1)
        raise dbus.exceptions.DBusException("no such setting", name="org.freedesktop.portal.Error.NotFound")

    @dbus.service.signal(IFACE, signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName(NAME, bus)
portal = Portal(bus)
open(COMMANDS, "a").close()
done = [0]


def poll():
    with open(COMMANDS) as f:
        lines = [l.strip() for l in f if l.strip()]
    for line in lines[done[0]:]:
        portal.scheme = SCHEMES[line]
        portal.SettingChanged("org.freedesktop.appearance", "color-scheme", dbus.UInt32(portal.scheme))
    done[0] = len(lines)
    return True


GLib.timeout_add(100, poll)
print("appearance portal ready", flush=True)
GLib.MainLoop().run()
