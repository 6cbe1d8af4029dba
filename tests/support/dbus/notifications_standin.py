#!/usr/bin/python3
"""A stand-in desktop notification server (org.freedesktop.Notifications) on
the (test's own) session bus.

It answers Notify with an id (the replaced one's when it still stands),
writes a line for each into its log, and has a test interface,
org.quorvel.Test, on the same object:

  InvokeAction(u, s)  sends ActionInvoked(id, key)
  Close(u)            closes the notification: NotificationClosed(id, 2)
  SetFailing(b)       Notify answers with an error from now on

Usage: notifications_standin.py READY_FILE LOG_FILE [--markup]
--markup advertises body-markup. Each Notify appends one line to LOG_FILE,
fields separated by tabs: the id answered, the replaced id, app name,
summary, the actions joined by commas, the body with its line breaks as
"\\n". Writes READY_FILE once its name is owned; runs until killed.
"""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
TEST_INTERFACE = "org.quorvel.Test"


class Notifications(dbus.service.Object):
    def __init__(self, bus, markup, log):
        super().__init__(bus, PATH)
        self.markup = markup
        self.log = log
        self.standing = set()
        self.next_id = 1
        self.failing = False

    @dbus.service.method(NAME, out_signature="as")
    def GetCapabilities(self):
        return ["body", "actions"] + (["body-markup"] if self.markup else [])

    @dbus.service.method(NAME, out_signature="ssss")
    def GetServerInformation(self):
        return ["stand-in", "quorvel tests", "1", "1.2"]

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        if self.failing:
            raise dbus.exceptions.DBusException("refused", name="org.quorvel.Test.Refused")
        if replaces in self.standing:
            nid = replaces
        else:
            nid = self.next_id
            self.next_id += 1
        self.standing.add(nid)
        with open(self.log, "a", encoding="utf-8") as out:
            out.write("\t".join([str(nid), str(replaces), str(app), str(summary),
                                 ",".join(str(a) for a in actions),
                                 str(body).replace("\n", "\\n")]) + "\n")
        return dbus.UInt32(nid)

    @dbus.service.method(NAME, in_signature="u")
    def CloseNotification(self, nid):
        self.Close(nid)

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, nid, key):
        pass

    @dbus.service.method(TEST_INTERFACE, in_signature="us")
    def InvokeAction(self, nid, key):
        self.ActionInvoked(nid, key)

    @dbus.service.method(TEST_INTERFACE, in_signature="u")
    def Close(self, nid):
        if nid in self.standing:
            self.standing.discard(nid)
            self.NotificationClosed(nid, 2)

    @dbus.service.method(TEST_INTERFACE, in_signature="b")
    def SetFailing(self, failing):
        self.failing = bool(failing)


def main():
    ready, log = sys.argv[1], sys.argv[2]
    markup = "--markup" in sys.argv[3:]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    server = Notifications(bus, markup, log)
    name = dbus.service.BusName(NAME, bus)
    with open(ready, "w", encoding="utf-8") as out:
        out.write("ready\n")
    GLib.MainLoop().run()
    del name, server


if __name__ == "__main__":
    main()
